// What a level hands to the next finer one: its dominant (global) vector and
// the predictions interpolated from its vector field.
#include <algorithm>
#include <cstdlib>

#include "block_search/block_plane.h"

namespace ulv::block_flow {
namespace {

// The mode of one component over all blocks, the smallest on ties; blocks
// outside the histogram are skipped, and with none inside the mode is the
// histogram's last bin.
int32_t histogramMode(std::vector<int32_t>& histogram, const std::vector<BlockVector>& vectors,
                      int32_t BlockVector::*component) {
  // The middle bin stands for a component of 0, so with 32768 bins a component of -5 is counted in
  // bin 16379.
  const int32_t n = static_cast<int32_t>(histogram.size()), centre = n / 2;
  std::fill(histogram.begin(), histogram.end(), 0);
  int32_t lowest = n - 1, highest = 0;
  for (const BlockVector& v : vectors) {
    const int32_t bin = centre + v.*component;
    if (bin < 0 || bin >= n) continue;
    ++histogram[bin];
    lowest = std::min(lowest, bin);
    highest = std::max(highest, bin);
  }
  int32_t mode = lowest;
  for (int32_t bin = lowest; bin <= highest; ++bin)
    if (histogram[bin] > histogram[mode]) mode = bin;
  return mode - centre;
}

}  // namespace

// The counter and the target must be set before the first coordinate finishes. The modes of x and
// y are found independently, so together they may form a vector that no block has.
void BlockPlane::estimateGlobalVector(BlockVector& global) {
  pendingCoordinates_ = 2;
  globalTarget_ = &global;
  global.x = histogramMode(histogramX_, vectors_, &BlockVector::x);
  finishGlobalCoordinate();
  global.y = histogramMode(histogramY_, vectors_, &BlockVector::y);
  finishGlobalCoordinate();
}

void BlockPlane::finishGlobalCoordinate() {
  // fetch_sub returns the old value, so the first call sees 2 and leaves, and the second sees 1
  // and averages with both modes in place.
  if (pendingCoordinates_.fetch_sub(1) != 1) return;
  BlockVector& global = *globalTarget_;
  const int32_t mx = global.x, my = global.y;
  int64_t sumX = 0, sumY = 0;
  int32_t count = 0;
  for (const BlockVector& v : vectors_) {
    // Averages the vectors less than 6 units from both modes and doubles the result for the next
    // finer level. With mode (4, 0), vectors (4, 0) and (5, 0) count and (20, 0) does not, giving
    // 2 * 9 / 2 = 9. Doubling before the division keeps the half unit.
    if (std::abs(v.x - mx) < 6 && std::abs(v.y - my) < 6) {
      sumX += v.x;
      sumY += v.y;
      ++count;
    }
  }
  if (count > 0) {
    global.x = static_cast<int32_t>(2 * sumX / count);
    global.y = static_cast<int32_t>(2 * sumY / count);
  } else {
    // No block is near both modes at once, so the modes themselves are doubled.
    global.x = 2 * mx;
    global.y = 2 * my;
  }
}

void BlockPlane::interpolatePrediction(const BlockPlane& coarser) { interpolate<false>(coarser); }

// Differs from the narrow version just in the small-overlap SAD, where 64-bit products leave room
// for large blocks.
void BlockPlane::interpolatePredictionWide(const BlockPlane& coarser) {
  interpolate<true>(coarser);
}

template <bool kWide>
void BlockPlane::interpolate(const BlockPlane& coarser) {
  // Splits each coarser block into four finer ones and blends its vector with the nearest
  // neighbours. The coarser level must have been searched already, as its vectors_ are read here.
  const int32_t ca = coarser.blocksAcross_, cd = coarser.blocksDown_;
  const std::vector<BlockVector>& coarse = coarser.vectors_;
  auto at = [&](int c, int r) -> const BlockVector& { return coarse[r * ca + c]; };
  const bool noOverlap = overlapX_ == 0 && overlapY_ == 0;
  const bool smallOverlap = overlapX_ <= blockWidth_ / 2 && overlapY_ <= blockHeight_ / 2;
  const int32_t n = (blockWidth_ - overlapX_) * (blockHeight_ - overlapY_);
  // The sums are in sixteenths and vectors double between levels, so equal pel values shift by 4 -
  // 1 = 3: four vectors of x = 4 sum to 64 and give 8. A finer level with pel 2 under one with pel
  // 1 shifts by 2 and gives 16.
  const int32_t k = 3 - log2Pel_ + coarser.log2Pel_;
  auto rescale = [k](int32_t v) { return (v >> std::max(k, 0)) << std::max(-k, 0); };

  for (int l = 0; l < blocksDown_; ++l) {
    for (int kx = 0; kx < blocksAcross_; ++kx) {
      // Finer blocks beyond twice the coarser size reuse the last position: with 5 coarser
      // columns, column 10 is treated as 9.
      const int i = std::min(kx, 2 * ca - 1), j = std::min(l, 2 * cd - 1);
      // An odd position lies in the right or lower half of its coarser block, so its nearest
      // neighbour is on that side.
      const int ox = i % 2 == 1 ? 1 : -1, oy = j % 2 == 1 ? 1 : -1;
      const bool edgeX = i == 0 || i == 2 * ca - 1, edgeY = j == 0 || j == 2 * cd - 1;
      const BlockVector& base = at(i / 2, j / 2);
      const BlockVector *a = &base, *b = &base, *c = &base, *d = &base;
      // On an edge one neighbour is missing, so a and b stay on the base block and c and d share
      // the one that exists. In a corner all four are the base block.
      if (edgeX && !edgeY) {
        c = d = &at(i / 2, j / 2 + oy);
      } else if (!edgeX && edgeY) {
        c = d = &at(i / 2 + ox, j / 2);
      } else if (!edgeX && !edgeY) {
        b = &at(i / 2 + ox, j / 2);
        c = &at(i / 2, j / 2 + oy);
        d = &at(i / 2 + ox, j / 2 + oy);
      }

      int32_t x, y, s;
      if (noOverlap) {
        // The 9:3:3:1 weights are 3/4 and 1/4 per axis multiplied together, in sixteenths.
        x = 9 * a->x + 3 * b->x + 3 * c->x + d->x;
        y = 9 * a->y + 3 * b->y + 3 * c->y + d->y;
        s = 9 * a->sad + 3 * b->sad + 3 * c->sad + d->sad + 8;
      } else if (smallOverlap) {
        // The two weights of an axis sum to four block steps. Width 16 with overlap 4 gives 40 and
        // 8 for an odd column, 32 and 16 for an even one, both 48 = 4 * 12. The four products thus
        // sum to 16 * n, and dividing by n leaves sixteenths.
        const int32_t ax1 = i % 2 == 1 ? 3 * blockWidth_ - 2 * overlapX_
                                       : 3 * blockWidth_ - 4 * overlapX_;
        const int32_t ax2 = 4 * (blockWidth_ - overlapX_) - ax1;
        const int32_t ay1 = j % 2 == 1 ? 3 * blockHeight_ - 2 * overlapY_
                                       : 3 * blockHeight_ - 4 * overlapY_;
        const int32_t ay2 = 4 * (blockHeight_ - overlapY_) - ay1;
        const int32_t w11 = ax1 * ay1, w21 = ax2 * ay1, w12 = ax1 * ay2, w22 = ax2 * ay2;
        x = (w11 * a->x + w21 * b->x + w12 * c->x + w22 * d->x) / n;
        y = (w11 * a->y + w21 * b->y + w12 * c->y + w22 * d->y) / n;
        if constexpr (kWide) {
          s = static_cast<int32_t>((static_cast<int64_t>(w11) * a->sad +
                                    static_cast<int64_t>(w21) * b->sad +
                                    static_cast<int64_t>(w12) * c->sad +
                                    static_cast<int64_t>(w22) * d->sad) /
                                   n);
        } else {
          s = (w11 * a->sad + w21 * b->sad + w12 * c->sad + w22 * d->sad) / n;
        }
      } else {
        // With more than half overlap the four vectors count equally, and the factor 4 brings them
        // to the same sixteenths.
        x = (a->x + b->x + c->x + d->x) * 4;
        y = (a->y + b->y + c->y + d->y) * 4;
        s = (a->sad + b->sad + c->sad + d->sad) * 4 + 8;
      }
      // The SAD is averaged but not doubled, unlike the vector.
      vectors_[l * blocksAcross_ + kx] = {rescale(x), rescale(y), s >> 4};
    }
  }
}

}  // namespace ulv::block_flow

// The recalculation: every block of this grid starts from the previous field,
// interpolated at its centre, and is re-searched only where that start matches
// worse than the threshold. Rows run in order on the calling thread.
#include <algorithm>

#include "block_search/block_plane.h"

namespace ulv::block_flow {

// previous must hold at least one block, and its overlap must be smaller than its block size: the
// last old index bounds the clamps below, and the old step is a divisor. The unnamed parameter
// after lambda is ignored.
void BlockPlane::recalculateVectors(const Motions& previous, const LevelFrame& source,
                                    const LevelFrame& reference, int32_t searchType,
                                    int32_t searchParameter, int32_t lambda, int32_t,
                                    int32_t newVectorPenalty, int32_t flags, int32_t* output,
                                    int32_t fieldShift, int32_t threshold,
                                    int32_t smoothingMode) {
  flags_ |= flags;
  beginSearch(source, reference, searchType, searchParameter, newVectorPenalty, output,
              fieldShift);
  levelLambda_ = lambda / (pel_ * pel_);
  // Only the address is kept, so previous must stay alive for as long as previous_ is read.
  previous_ = &previous;
  smoothingMode_ = smoothingMode;
  recalculationThreshold_ = threshold;

  const int32_t oldWidth = previous.blockSizeX(), oldHeight = previous.blockSizeY();
  const int32_t sx = oldWidth - previous.overlapX(), sy = oldHeight - previous.overlapY();
  const int32_t oldAcross = previous.blocksAcross(), oldDown = previous.blocksDown();
  int32_t log2OldPel = 0;
  for (int32_t p = previous.pel(); p > 1; p >>= 1) ++log2OldPel;
  const std::vector<BlockVector>& old = previous_->vectors();
  auto oldAt = [&](int c, int r) -> const BlockVector& { return old[r * oldAcross + c]; };

  const SuperPlane& luma = *source.plane(0);
  WorkingArea area = templateArea();
  for (int row = 0; row < blocksDown_; ++row) {
    startRow(area, row);
    const int first = area.scanStep > 0 ? 0 : blocksAcross_ - 1;
    for (int i = 0; i < blocksAcross_; ++i) {
      const int column = first + i * area.scanStep;
      pointAtBlock(area, column);
      area.lambda = row == 0 ? 0 : levelLambda_;
      // The limits are displacements in units of 1/pel_ sample. At maxX the block's right edge
      // meets the padded width: 96 padded, block of 16 at 16, pel 2 gives 2 * (96 - 16 - 16) =
      // 128.
      area.minX = -pel_ * area.planeX[0];
      area.maxX = pel_ * (luma.paddedWidth() - area.planeX[0] - blockWidth_);
      area.minY = -pel_ * area.planeY[0];
      area.maxY = pel_ * (luma.paddedHeight() - area.planeY[0] - blockHeight_);

      // The old blocks around this block's centre, and its place among them.
      const int32_t cx = column * (blockWidth_ - overlapX_) + blockWidth_ / 2;
      const int32_t cy = row * (blockHeight_ - overlapY_) + blockHeight_ / 2;
      const int32_t c = (cx - oldWidth / 2) / sx, r = (cy - oldHeight / 2) / sy;
      // Old blocks of 16 with a step of 8 and a centre at 20 give c = (20 - 8) / 8 = 1 and dx = 4.
      // A centre before the first old one leaves a negative remainder, raised to 0 so that nothing
      // is extrapolated.
      const int32_t dx = std::max(0, cx - oldWidth / 2 - c * sx);
      const int32_t dy = std::max(0, cy - oldHeight / 2 - r * sy);
      // Past the last old centre both indices clamp to the same block, so the edge value holds
      // there.
      const int c1 = std::clamp(c, 0, oldAcross - 1), c2 = std::clamp(c + 1, 0, oldAcross - 1);
      const int r1 = std::clamp(r, 0, oldDown - 1), r2 = std::clamp(r + 1, 0, oldDown - 1);
      const BlockVector &p11 = oldAt(c1, r1), &p21 = oldAt(c2, r1), &p12 = oldAt(c1, r2),
                        &p22 = oldAt(c2, r2);
      // top and bottom stay multiplied by sx until the last division. With sx = sy = 8, dx = 4, dy
      // = 2, upper values 10 and 20 and lower values 30 and 40: top 120, bottom 280, (120 + 2 *
      // 160 / 8) / 8 = 20.
      auto bilinear = [&](int32_t BlockVector::*m) {
        const int32_t top = p11.*m * sx + dx * (p21.*m - p11.*m);
        const int32_t bottom = p12.*m * sx + dx * (p22.*m - p12.*m);
        return (top + dy * (bottom - top) / sy) / sx;
      };
      BlockVector start;
      if (smoothingMode_ == 1) {
        start = {bilinear(&BlockVector::x), bilinear(&BlockVector::y),
                 bilinear(&BlockVector::sad)};
      } else {
        // A centre exactly halfway takes the right or lower block.
        const bool right = 2 * dx >= sx, down = 2 * dy >= sy;
        start = down ? (right ? p22 : p12) : (right ? p21 : p11);
      }
      // From the old pel to this one (arithmetic shifts).
      start.x = start.x * (1 << log2Pel_) >> log2OldPel;
      // The shift rounds down: from pel 4 to pel 2, 7 becomes 14 >> 2 = 3 and -7 becomes -14 >> 2
      // = -4.
      start.y = start.y * (1 << log2Pel_) >> log2OldPel;
      area.predictor = clipped(area, start);
      // The old SAD is scaled by block area, 1000 on 16x16 becoming 250 on 8x8. The product is
      // 64-bit because a large SAD times the area can pass 32 bits.
      area.predictor.sad = static_cast<int32_t>(static_cast<int64_t>(start.sad) * blockWidth_ *
                                                blockHeight_ / (oldWidth * oldHeight));

      const BlockVector& p = area.predictor;
      const int32_t sad = lumaSad(area, p.x, p.y) + chromaSad(area, p.x, p.y);
      area.best = {p.x, p.y, sad};
      area.minCost = sad;
      // A SAD equal to the threshold still keeps the start. searchType is a bit mask, so several
      // set bits run several patterns, lowest bit first.
      if (sad > recalculationThreshold_)
        for (int32_t type = kOneAtATimeSearch; type <= kVerticalSearch; type <<= 1)
          if (searchType & type) runPattern(area, type);
      vectors_[area.blockIndex] = area.best;
      writeResult(area);
      if (i + 1 < blocksAcross_) advance(area);
    }
  }
}

}  // namespace ulv::block_flow

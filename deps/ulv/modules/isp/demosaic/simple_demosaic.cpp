/*
 * Fills in the missing colours of mosaic pixels with integer arithmetic, in three passes over the
 * rows of the tiles. The first pass writes green; the other two derive red and blue from
 * differences between raw samples and that green, so it has to be complete before they start. The
 * passes share the raw input, which they only read, and the interleaved output. Both are indexed
 * as dense buffers without row padding.
 */
#include "isp/demosaic/simple_demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "isp/common/isp_log.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_tiles.h"

namespace ulv::isp {

namespace {

// Weight of a gradient sum g (below 3 x 65536): 16 / sqrt(g + 4) in 1/1024.
const std::vector<int>& GradientWeights() {
  static const std::vector<int> table = [] {
    // Three absolute differences of 16-bit samples add up to at most 196605, so such a sum is a
    // valid index. Entries run from 8192 at g = 0 down to 36 at the end, never 0, which keeps the
    // sum of four weights a valid divisor.
    std::vector<int> t(3 * 65536);
    for (size_t g = 0; g < t.size(); ++g)
      t[g] = static_cast<int>(16.f / std::sqrt(static_cast<float>(g) + 4.f) * 1024.f);
    return t;
  }();
  return table;
}

}  // namespace

void SimpleDemosaic::runCUDA() { ISP_LOG(kLogV) << "ulv: not implemented yet"; }

void SimpleDemosaic::runCPU() {
  using internal::ClampToWhite;
  const int rows = height_, cols = width_;
  const auto tiles = internal::BuildTileList(rows, cols, tile_width_, tile_height_, 2);
  const int* weight = GradientWeights().data();
  internal::FrameFill(input_, output_, filters_, 5, false);
  const int wi = internal::WhiteLevelInt(max_value_);
  const uint16_t* raw = input_.ptr<uint16_t>();
  uint16_t* out = output_.ptr<uint16_t>();
  const uint32_t filters = filters_;
  auto R = [&](int y, int x) -> int { return raw[static_cast<size_t>(y) * cols + x]; };
  auto px = [&](int y, int x) { return out + (static_cast<size_t>(y) * cols + x) * 3; };
  auto G = [&](int y, int x) -> int { return px(y, x)[1]; };
  // Green.
  internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
    for (int x = xb; x < xe; ++x) {
      const int c = R(y, x);
      if (ColorAt(filters, y, x) == 1) {
        px(y, x)[1] = static_cast<uint16_t>(std::min(c, wi));
        continue;
      }
      const int gn = std::abs(c - R(y - 2, x)) + std::abs(R(y + 1, x) - R(y - 1, x)) +
                     std::abs(R(y - 1, x) - R(y - 3, x));
      const int gs = std::abs(c - R(y + 2, x)) + std::abs(R(y - 1, x) - R(y + 1, x)) +
                     std::abs(R(y + 1, x) - R(y + 3, x));
      const int gw = std::abs(R(y, x + 1) - R(y, x - 1)) + std::abs(R(y, x - 1) - R(y, x - 3)) +
                     std::abs(c - R(y, x - 2));
      const int ge = std::abs(R(y, x - 1) - R(y, x + 1)) + std::abs(R(y, x + 1) - R(y, x + 3)) +
                     std::abs(c - R(y, x + 2));
      const int ww = weight[gw], we = weight[ge], ws = weight[gs], wn = weight[gn];
      // A smooth direction counts more. With 1000 to the left at gradient 0 (weight 8192) and 2000
      // on the other sides at gradient 96 (weight 1638), green is 18020000 / 13106 = 1374.
      const int64_t num = static_cast<int64_t>(R(y, x - 1)) * ww + static_cast<int64_t>(R(y, x + 1)) * we +
                          static_cast<int64_t>(R(y + 1, x)) * ws + static_cast<int64_t>(R(y - 1, x)) * wn;
      px(y, x)[1] = static_cast<uint16_t>(ClampToWhite(static_cast<int>(num / (ww + we + ws + wn)), wi));
    }
  });
  // Red and blue at green sites.
  internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
    for (int x = xb; x < xe; ++x) {
      if (ColorAt(filters, y, x) != 1) continue;
      // The horizontal neighbours carry colour e and the vertical ones the other of red and blue.
      // Channels lie in B, G, R order, so e goes to 2 - e and the vertical colour to e: with e =
      // 0, red lands in p[2] and blue in p[0].
      const int c = R(y, x), e = ColorAt(filters, y, x + 1);
      uint16_t* p = px(y, x);
      p[2 - e] = static_cast<uint16_t>(
          ClampToWhite(c + (R(y, x - 1) + R(y, x + 1) - G(y, x + 1) - G(y, x - 1)) / 2, wi));
      p[e] = static_cast<uint16_t>(
          ClampToWhite(c + (R(y - 1, x) + R(y + 1, x) - G(y - 1, x) - G(y + 1, x)) / 2, wi));
    }
  });
  // The opposite colour at red/blue sites.
  internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
    for (int x = xb; x < xe; ++x) {
      const int a = ColorAt(filters, y, x);
      if (a == 1) continue;
      const int c = R(y, x);
      uint16_t* p = px(y, x);
      // The diagonal neighbours of a red site are blue and the reverse, so this sums green minus
      // the opposite colour over them.
      const int diff = G(y - 1, x + 1) + G(y - 1, x - 1) + G(y + 1, x + 1) + G(y + 1, x - 1) - R(y - 1, x - 1) -
                       R(y - 1, x + 1) - R(y + 1, x - 1) - R(y + 1, x + 1);
      p[a] = static_cast<uint16_t>(ClampToWhite(p[1] - diff / 4, wi));
      p[2 - a] = static_cast<uint16_t>(std::min(c, wi));
    }
  });
  // Swapping comes last because the passes above address the channels in B, G, R order.
  if (output_rgb_ == 1) internal::SwapRedBlue(output_);
}

}  // namespace ulv::isp

/*
 * Rebuilds full colour from a mosaic by choosing, at each red/blue site, between a horizontal and
 * a vertical estimate. The frame is filled first, then DecideTile stores green and both estimates
 * for all tiles, then one pass completes the green sites and a last one refines the red/blue
 * sites. Each pass needs the one before it finished over the whole image, because it reads
 * neighbours across tile borders. Channels keep their colour 0 in channel 2 order until the end,
 * where they may be exchanged.
 */
#include "isp/demosaic/dfpd_demosaic.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "isp/common/isp_log.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_tiles.h"

namespace ulv::isp {

namespace {

using internal::ClampToWhite;

// The directional estimates and the first decision of every red/blue site,
// for the whole image: each tile stores those of its own rectangle.
struct Decisions {
  // Both estimates are kept because the second decision may pick the other one. Tiles write
  // disjoint elements at once, which the bytes of `vertical` allow and the packed bits of a
  // vector<bool> would not.
  std::vector<uint16_t> gh, gv;
  std::vector<uint8_t> vertical;
};

// D1-D4 of one tile: the window sums are cut at the tile's edge.
void DecideTile(const cv::Mat& raw_image, cv::Mat& bgr, const internal::DemosaicTile& t, uint32_t filters, int wi,
                Decisions* decisions) {
  const int cols = raw_image.cols, h = t.height, w = t.width, s = w + 8;
  const uint16_t* raw = raw_image.ptr<uint16_t>();
  auto R = [&](int i, int j) -> int { return raw[static_cast<size_t>(t.y0 + i) * cols + t.x0 + j]; };
  auto rb = [&](int i, int j) { return ColorAt(filters, t.y0 + i, t.x0 + j) != 1; };
  const size_t n = static_cast<size_t>(h + 8) * s;
  std::vector<uint16_t> gh(n), gv(n);
  std::vector<int16_t> dh(n), dv(n);
  auto at = [&](int i, int j) { return static_cast<size_t>(i + 4) * s + j + 4; };
  // The gradients below look two sites ahead, so the estimates run past the tile. In the first
  // tile i = -2 reads back to row 4 - 2 - 2 = 0, so the origin leaves no slack.
  for (int i = -2; i < h + 2; ++i)
    for (int j = -2; j < w + 2; ++j) {
      if (!rb(i, j)) continue;
      const int c = R(i, j);
      // Mean of the two greens plus a quarter of the own colour's second difference: c = 120 with
      // greens of 100 and outer samples of 100 gives (320 >> 1) - (200 >> 2) = 110.
      const int eh = ClampToWhite(((R(i, j - 1) + R(i, j + 1) + c) >> 1) - ((R(i, j - 2) + R(i, j + 2)) >> 2), wi);
      const int ev = ClampToWhite(((R(i - 1, j) + R(i + 1, j) + c) >> 1) - ((R(i - 2, j) + R(i + 2, j)) >> 2), wi);
      gh[at(i, j)] = static_cast<uint16_t>(eh);
      gv[at(i, j)] = static_cast<uint16_t>(ev);
      // Kept in 16 bits: differences beyond 15 bits wrap.
      dh[at(i, j)] = static_cast<int16_t>(static_cast<uint16_t>(c - eh));
      dv[at(i, j)] = static_cast<int16_t>(static_cast<uint16_t>(c - ev));
    }
  const size_t m = static_cast<size_t>(h) * w;
  std::vector<uint16_t> grad_h(m), grad_v(m);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      if (!rb(i, j)) continue;
      // Two columns on lies the same colour, so like differences are compared. Two 16-bit signed
      // values differ by at most 65535, which still fits.
      grad_h[static_cast<size_t>(i) * w + j] = static_cast<uint16_t>(std::abs(dh[at(i, j)] - dh[at(i, j + 2)]));
      grad_v[static_cast<size_t>(i) * w + j] = static_cast<uint16_t>(std::abs(dv[at(i, j)] - dv[at(i + 2, j)]));
    }
  uint16_t* out = bgr.ptr<uint16_t>();
  for (int i = 0; i < t.owned_height; ++i)
    for (int j = 0; j < t.owned_width; ++j) {
      const size_t pix = static_cast<size_t>(t.y0 + i) * cols + t.x0 + j;
      if (!rb(i, j)) {
        out[3 * pix + 1] = static_cast<uint16_t>(R(i, j));
        continue;
      }
      int sum_h = 0, sum_v = 0;
      // An owned pixel of a tile that is not the last lies at least 2 before the right and bottom
      // edges, so there the window is whole; it is cut at the top and left edges and at the ends
      // of the last tiles.
      for (int mi = std::max(i - 2, 0); mi <= std::min(i + 2, h - 1); ++mi)
        for (int nj = std::max(j - 2, 0); nj <= std::min(j + 2, w - 1); ++nj) {
          if (!rb(mi, nj)) continue;
          const size_t k = static_cast<size_t>(mi) * w + nj;
          sum_h += grad_h[k] * (mi == i ? 3 : 1);
          sum_v += grad_v[k] * (nj == j ? 3 : 1);
        }
      // A tie goes to the horizontal estimate.
      const bool vertical = sum_v < sum_h;
      decisions->gh[pix] = gh[at(i, j)];
      decisions->gv[pix] = gv[at(i, j)];
      decisions->vertical[pix] = vertical ? 1 : 0;
      out[3 * pix + 1] = vertical ? gv[at(i, j)] : gh[at(i, j)];
    }
}

}  // namespace

void DFPDDemosaic::runCUDA() { ISP_LOG(kLogV) << "ulv: not implemented yet"; }

void DFPDDemosaic::runCPU() {
  const int rows = height_, cols = width_;
  const auto tiles = internal::BuildTileList(rows, cols, tile_width_, tile_height_, 2);
  // Must precede the passes: pixels in row or column 4 read the colours of row or column 3, which
  // only this call writes. When there are no tiles a dimension is 10 or less, and a border of 5
  // already covers every pixel.
  internal::FrameFill(input_, output_, filters_, 5, false);
  if (!tiles.empty()) {
    const int wi = internal::WhiteLevelInt(max_value_);
    const uint32_t filters = filters_;
    const size_t n = static_cast<size_t>(rows) * cols;
    Decisions decisions{std::vector<uint16_t>(n), std::vector<uint16_t>(n), std::vector<uint8_t>(n)};
    internal::ForEachTile(tiles, [&](const internal::DemosaicTile& t) {
      DecideTile(input_, output_, t, filters, wi, &decisions);
    });
    const uint16_t* raw = input_.ptr<uint16_t>();
    uint16_t* out = output_.ptr<uint16_t>();
    auto R = [&](int y, int x) -> int { return raw[static_cast<size_t>(y) * cols + x]; };
    auto O = [&](int y, int x, int k) -> int { return out[(static_cast<size_t>(y) * cols + x) * 3 + k]; };
    // Red and blue at green sites.
    internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
      for (int x = xb; x < xe; ++x) {
        if (ColorAt(filters, y, x) != 1) continue;
        const int c = R(y, x), e = ColorAt(filters, y, x + 1);
        uint16_t* p = out + (static_cast<size_t>(y) * cols + x) * 3;
        // Green plus the mean colour difference of the two row neighbours: c = 100, samples 80 and
        // 84 with greens 98 and 102 give 100 + (164 - 200) / 2 = 82.
        p[2 - e] = static_cast<uint16_t>(
            ClampToWhite(c + (R(y, x - 1) + R(y, x + 1) - O(y, x - 1, 1) - O(y, x + 1, 1)) / 2, wi));
        p[e] = static_cast<uint16_t>(
            ClampToWhite(c + (R(y - 1, x) + R(y + 1, x) - O(y - 1, x, 1) - O(y + 1, x, 1)) / 2, wi));
      }
    });
    // Red/blue sites: the opposite colour along the first decision, the
    // second decision, and the refinement along it. They read only green
    // sites besides their own pixel.
    internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
      for (int x = xb; x < xe; ++x) {
        const int a = ColorAt(filters, y, x);
        if (a == 1) continue;
        const size_t pix = static_cast<size_t>(y) * cols + x;
        const int c = R(y, x), own = 2 - a;
        uint16_t* p = out + pix * 3;
        auto along = [&](bool vertical, int* y1, int* x1, int* y2, int* x2) {
          *y1 = vertical ? y - 1 : y;
          *x1 = vertical ? x : x - 1;
          *y2 = vertical ? y + 1 : y;
          *x2 = vertical ? x : x + 1;
        };
        int y1, x1, y2, x2;
        along(decisions.vertical[pix] != 0, &y1, &x1, &y2, &x2);
        int opposite =
            ClampToWhite(c + (O(y1, x1, a) + O(y2, x2, a) - O(y1, x1, own) - O(y2, x2, own)) / 2, wi);
        // Second differences of the own colour, now known at the green sites too; the flatter
        // direction wins and a tie is horizontal.
        const int v2 = 2 * c - O(y - 1, x, own) - O(y + 1, x, own);
        const int h2 = 2 * c - O(y, x - 1, own) - O(y, x + 1, own);
        const bool vertical = std::abs(v2) < std::abs(h2);
        // Taken from the stored estimates, since p[1] still holds the green of the first decision,
        // which may be the other direction.
        const int g = vertical ? decisions.gv[pix] : decisions.gh[pix];
        along(vertical, &y1, &x1, &y2, &x2);
        // Three-sample means along the direction: c = 60 between 50 and 64 has mean 58, greens 90,
        // 96 and 99 have mean 95, so green becomes 60 + 95 - 58 = 97.
        const int own_mean = (O(y1, x1, own) + c + O(y2, x2, own)) / 3;
        p[1] = static_cast<uint16_t>(ClampToWhite(c + (O(y1, x1, 1) + g + O(y2, x2, 1)) / 3 - own_mean, wi));
        opposite = ClampToWhite(c + (O(y1, x1, a) + opposite + O(y2, x2, a)) / 3 - own_mean, wi);
        p[a] = static_cast<uint16_t>(opposite);
        p[own] = static_cast<uint16_t>(c);
      }
    });
  }
  if (output_rgb_ == 1) internal::SwapRedBlue(output_);
}

}  // namespace ulv::isp

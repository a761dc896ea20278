/*
 * Interpolates the missing colours as weighted means of colour differences, the weights falling as
 * the local gradient rises. After the frame fill, three passes run over the interior: green
 * everywhere, the opposite colour at red/blue sites, then both colours at green sites. Their order
 * is fixed, as each later pass reads what the earlier ones stored, including at neighbours owned
 * by other tiles. Within a pass the values read from the output are not the ones being written, so
 * tiles can run at once.
 */
#include "isp/demosaic/ldi_demosaic.h"

#include <algorithm>
#include <cstdlib>

#include "isp/common/isp_log.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_tiles.h"

namespace ulv::isp {

namespace {

struct Weights {
  int w[4];
  int Sum() const { return w[0] + w[1] + w[2] + w[3]; }
};

// Inverse-gradient weights of four gradients (each at least 1), the sum of
// the inverses taken in the order given.
Weights InverseWeights(int g0, int g1, int g2, int g3) {
  // Gradients 1, 2, 2 and 4 give s = 2.25 and weights 56, 28, 28 and 14. Truncation makes that sum
  // 126, which is why callers divide by Sum() and not by 128. The largest share is at least a
  // quarter, so the sum cannot be zero.
  const float s = 1.f / g0 + 1.f / g1 + 1.f / g2 + 1.f / g3;
  return {{static_cast<int>(128.f / g0 / s), static_cast<int>(128.f / g1 / s), static_cast<int>(128.f / g2 / s),
           static_cast<int>(128.f / g3 / s)}};
}

// Halves the gradients of the two neighbouring lines, so that together they count as much as one
// on the centre line.
int HalfAbs(int v) { return std::abs(v) >> 1; }

}  // namespace

void LDIDemosaic::runCUDA() { ISP_LOG(kLogV) << "ulv: not implemented yet"; }

void LDIDemosaic::runCPU() {
  using internal::ClampToWhite;
  const int rows = height_, cols = width_;
  const auto tiles = internal::BuildTileList(rows, cols, tile_width_, tile_height_, 2);
  // Without exchange, as the passes below address channels by colour; they also read the frame's
  // values next to the interior. For a dimension of 10 or less there are no tiles and the frame is
  // the whole image.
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
        px(y, x)[1] = static_cast<uint16_t>(c);
        continue;
      }
      // The final 1 in each gradient keeps its inverse finite on flat areas.
      const int gn = std::abs(R(y - 1, x) - R(y + 1, x)) + HalfAbs(R(y, x - 1) - R(y - 2, x - 1)) +
                     HalfAbs(R(y, x + 1) - R(y - 2, x + 1)) + std::abs(c - R(y - 2, x)) + 1;
      const int gs = std::abs(R(y - 1, x) - R(y + 1, x)) + HalfAbs(R(y, x + 1) - R(y + 2, x + 1)) +
                     HalfAbs(R(y, x - 1) - R(y + 2, x - 1)) + std::abs(c - R(y + 2, x)) + 1;
      const int gw = std::abs(R(y, x - 1) - R(y, x + 1)) + HalfAbs(R(y + 1, x) - R(y + 1, x - 2)) +
                     HalfAbs(R(y - 1, x) - R(y - 1, x - 2)) + std::abs(c - R(y, x - 2)) + 1;
      const int ge = std::abs(c - R(y, x + 2)) + std::abs(R(y, x - 1) - R(y, x + 1)) +
                     HalfAbs(R(y + 1, x) - R(y + 1, x + 2)) + HalfAbs(R(y - 1, x) - R(y - 1, x + 2)) + 1;
      const Weights w = InverseWeights(gn, gs, gw, ge);
      // Each estimate is a green minus the own colour's mean at that place: c = 100, north 120 and
      // the sample beyond it 104 give 120 - 102 = 18.
      const int en = R(y - 1, x) - ((R(y - 2, x) + c) >> 1), es = R(y + 1, x) - ((R(y + 2, x) + c) >> 1);
      const int ew = R(y, x - 1) - ((R(y, x - 2) + c) >> 1), ee = R(y, x + 1) - ((c + R(y, x + 2)) >> 1);
      const int num = w.w[0] * en + w.w[3] * ee + w.w[2] * ew + w.w[1] * es;
      // With weights 56, 28, 28, 14 and differences 18, 10, 10, 4 for north, south, west and east,
      // num is 1624 and green becomes c + 1624 / 126 = c + 12.
      px(y, x)[1] = static_cast<uint16_t>(ClampToWhite(c + num / w.Sum(), wi));
    }
  });
  // The opposite colour at red/blue sites.
  internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
    for (int x = xb; x < xe; ++x) {
      const int a = ColorAt(filters, y, x);
      if (a == 1) continue;
      const int c = R(y, x), g = G(y, x);
      // The diagonal neighbours carry the opposite colour. Their greens come from the first pass,
      // so the gradient can also compare green with green.
      const int gnw = std::abs(R(y - 1, x - 1) - R(y + 1, x + 1)) + std::abs(c - R(y - 2, x - 2)) +
                      std::abs(G(y - 1, x - 1) - g) + 1;
      const int gne = std::abs(c - R(y - 2, x + 2)) + std::abs(R(y - 1, x + 1) - R(y + 1, x - 1)) +
                      std::abs(G(y - 1, x + 1) - g) + 1;
      const int gsw = std::abs(R(y - 1, x + 1) - R(y + 1, x - 1)) + std::abs(c - R(y + 2, x - 2)) +
                      std::abs(G(y + 1, x - 1) - g) + 1;
      const int gse = std::abs(R(y - 1, x - 1) - R(y + 1, x + 1)) + std::abs(c - R(y + 2, x + 2)) +
                      std::abs(G(y + 1, x + 1) - g) + 1;
      const Weights w = InverseWeights(gnw, gne, gsw, gse);
      uint16_t* p = px(y, x);
      p[2 - a] = static_cast<uint16_t>(c);
      const int num = w.w[0] * (R(y - 1, x - 1) - G(y - 1, x - 1)) + w.w[3] * (R(y + 1, x + 1) - G(y + 1, x + 1)) +
                      w.w[2] * (R(y + 1, x - 1) - G(y + 1, x - 1)) + w.w[1] * (R(y - 1, x + 1) - G(y - 1, x + 1));
      p[a] = static_cast<uint16_t>(ClampToWhite(g + num / w.Sum(), wi));
    }
  });
  // Red and blue at green sites.
  internal::ForEachOwnedRow(tiles, [&](int y, int xb, int xe) {
    for (int x = xb; x < xe; ++x) {
      if (ColorAt(filters, y, x) != 1) continue;
      const int c = R(y, x), g = G(y, x);
      const int gn = std::abs(R(y - 1, x) - R(y + 1, x)) + std::abs(R(y - 2, x) - c) +
                     HalfAbs(R(y, x + 1) - R(y - 2, x + 1)) + HalfAbs(R(y, x - 1) - R(y - 2, x - 1)) + 1;
      const int gs = std::abs(R(y - 1, x) - R(y + 1, x)) + HalfAbs(R(y, x + 1) - R(y + 2, x + 1)) +
                     std::abs(R(y + 2, x) - c) + HalfAbs(R(y, x - 1) - R(y + 2, x - 1)) + 1;
      const int gw = std::abs(R(y, x - 2) - c) + std::abs(R(y, x - 1) - R(y, x + 1)) +
                     HalfAbs(R(y - 1, x) - R(y - 1, x - 2)) + HalfAbs(R(y + 1, x) - R(y + 1, x - 2)) + 1;
      const int ge = HalfAbs(R(y + 1, x) - R(y + 1, x + 2)) + std::abs(c - R(y, x + 2)) +
                     std::abs(R(y, x + 1) - R(y, x - 1)) + HalfAbs(R(y - 1, x) - R(y - 1, x + 2)) + 1;
      const Weights w = InverseWeights(gn, gs, gw, ge);
      uint16_t* p = px(y, x);
      // Channels 0 and 2 in turn with the same weights. The four neighbours are red/blue sites,
      // where the second pass has completed both channels, so neither depends on which colour
      // shares this row.
      for (int k = 0; k <= 2; k += 2) {
        auto O = [&](int yy, int xx) -> int { return px(yy, xx)[k]; };
        const int num = w.w[1] * (O(y + 1, x) - G(y + 1, x)) + w.w[0] * (O(y - 1, x) - G(y - 1, x)) +
                        w.w[2] * (O(y, x - 1) - G(y, x - 1)) + w.w[3] * (O(y, x + 1) - G(y, x + 1));
        p[k] = static_cast<uint16_t>(ClampToWhite(g + num / w.Sum(), wi));
      }
    }
  });
  // Comes last, since an earlier exchange would make the passes read the wrong colour.
  if (output_rgb_ == 1) internal::SwapRedBlue(output_);
}

}  // namespace ulv::isp

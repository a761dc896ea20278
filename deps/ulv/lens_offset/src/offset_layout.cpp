#include "lens_offset/offset_layout.h"

#include <functional>

#include "convert_util.h"

namespace cvn {
namespace {

// Parses a two-lens offset, lets `change` move its sizes and circles, and
// formats it; anything else gives a copy of the input.
void Rewrite(const std::string& in, std::string& out,
             const std::function<void(std::vector<int>&, std::vector<int>&, std::vector<float>&,
                                      std::vector<float>&)>& change) {
  const std::string input = in;
  out = input;
  LensOffset o;
  o.Parse(input);
  if (o.lensCount != 2) return;
  std::vector<int> w, h;
  o.GetImageSizes(w, h);
  std::vector<float> cx(2), cy(2), r(2);
  for (int i = 0; i < 2; ++i) {
    if (!o.GetFisheyeCircle(cx[i], cy[i], r[i], i)) return;
  }
  if (w.size() != 2 || h.size() != 2) return;
  change(w, h, cx, cy);
  o.SetImageSizes(w, h);
  // In version 3 the centres are the principal points and the radius is
  // derived, not written; focal lengths and xi stay.
  o.SetFisheyeCircles(cx, cy, r);
  detail::WriteOrCopy(o, input, out);
}

}  // namespace

void ConvertOffsetToHalfHeight(const std::string& in, std::string& out) {
  Rewrite(in, out, [](auto& w, auto& h, auto&, auto& cy) {
    for (int k = 0; k < 2; ++k) h[k] /= 2;
    for (int k = 0; k < 2; ++k) {
      cy[k] = (static_cast<float>(w[0] * 24) / 1152.0f + 0.5f) - static_cast<float>(h[k]) + cy[k];
    }
  });
}

void ConvertOffsetFromHalfHeight(const std::string& in, std::string& out) {
  Rewrite(in, out, [](auto& w, auto& h, auto&, auto& cy) {
    for (int k = 0; k < 2; ++k) h[k] *= 2;
    for (int k = 0; k < 2; ++k) {
      cy[k] = cy[k] - (static_cast<float>(w[0] * 24) / 1152.0f + 0.5f - static_cast<float>(h[k] / 2));
    }
  });
}

void ConvertOffsetSideBySideToStacked(const std::string& in, std::string& out) {
  Rewrite(in, out, [](auto& w, auto& h, auto& cx, auto& cy) {
    cx[1] = static_cast<float>(cx[1] - w[1] * 0.5);
    cy[1] = cy[1] + static_cast<float>(h[1]);
    for (int k = 0; k < 2; ++k) {
      w[k] = static_cast<int>(w[k] * 0.5);
      h[k] *= 2;
    }
  });
}

void ConvertOffsetStackedToSideBySide(const std::string& in, std::string& out) {
  Rewrite(in, out, [](auto& w, auto& h, auto& cx, auto& cy) {
    for (int k = 0; k < 2; ++k) {
      w[k] *= 2;
      h[k] = static_cast<int>(h[k] * 0.5);
    }
    cx[1] = static_cast<float>(cx[1] + w[1] * 0.5);
    cy[1] = cy[1] - static_cast<float>(h[1]);
  });
}

}  // namespace cvn

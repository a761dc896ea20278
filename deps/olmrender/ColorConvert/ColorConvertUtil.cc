#include "ColorConvert/ColorConvertUtil.h"

#include "llog/llog.h"

namespace olmrender {

namespace {

// Writes each pixel's bytes in `order` (indices into R, G, B; 3 for an
// opaque alpha) into `channels` bytes per pixel.
template <int channels>
void Repack(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out, const int (&order)[channels]) {
  const size_t numPixel = rgb.size() / 3;
  CHECK(numPixel * 3 == rgb.size()) << "bad input size: " << rgb.size();
  out.resize(numPixel * channels);
  const uint8_t* in = rgb.data();
  uint8_t* dst = out.data();
  for (size_t k = 0; k < numPixel; ++k, in += 3, dst += channels) {
    for (int c = 0; c < channels; ++c) dst[c] = order[c] == 3 ? 255 : in[order[c]];
  }
}

}  // namespace

void ColorConvertUtil::Rgb2Rgba(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
  Repack<4>(rgb, out, {0, 1, 2, 3});
}

void ColorConvertUtil::Rgb2Bgra(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
  Repack<4>(rgb, out, {2, 1, 0, 3});
}

void ColorConvertUtil::Rgb2Bgr(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
  Repack<3>(rgb, out, {2, 1, 0});
}

}  // namespace olmrender

// Fixed-point (Q14) colour arithmetic shared by the pixel-format converters:
// the coefficient rows of each key (standard * 256 + range) and the
// per-pixel formulas every conversion path must reproduce byte for byte.
#pragma once

#include <cstdint>

namespace ulv {
namespace cvt {

constexpr int kKey601Full = 0;
constexpr int kKey601Limited = 1;
constexpr int kKey709Full = 256;
constexpr int kKey709Limited = 257;

constexpr int MakeKey(int standard, int range) { return standard * 256 + range; }

constexpr int32_t kRound14 = 8192;
constexpr int32_t kLumaRescale = 19077;  // 255/219 in Q14
constexpr int32_t kYOffset[2] = {0, 16};

// RGB to YUV weights of one key.
struct RgbToYuvCoeffs {
  int32_t cr, cg, cb;
  int32_t range;  // 0 full, 1 limited
  int32_t cu, cv;
};

template <int Key>
struct RgbToYuv;
template <>
struct RgbToYuv<kKey601Full> {
  static constexpr RgbToYuvCoeffs c{4899, 9617, 1868, 0, 9246, 11686};
};
template <>
struct RgbToYuv<kKey601Limited> {
  static constexpr RgbToYuvCoeffs c{4207, 8260, 1604, 1, 8122, 10265};
};
template <>
struct RgbToYuv<kKey709Full> {
  static constexpr RgbToYuvCoeffs c{3483, 11718, 1183, 0, 8829, 10404};
};
template <>
struct RgbToYuv<kKey709Limited> {
  static constexpr RgbToYuvCoeffs c{2991, 10064, 1016, 1, 7756, 9139};
};

// YUV to RGB gains of one key; the U to G and V to G gains are subtracted.
struct YuvToRgbCoeffs {
  int32_t range;  // 0 full, 1 limited
  int32_t luma_gain;
  int32_t vr, ug, vg, ub;
};

template <int Key>
struct YuvToRgb;
template <>
struct YuvToRgb<kKey601Full> {
  static constexpr YuvToRgbCoeffs c{0, 16384, 22970, 5638, 11700, 29032};
};
template <>
struct YuvToRgb<kKey601Limited> {
  static constexpr YuvToRgbCoeffs c{1, 19077, 26149, 6419, 13320, 33050};
};
template <>
struct YuvToRgb<kKey709Full> {
  static constexpr YuvToRgbCoeffs c{0, 16384, 25802, 3069, 7670, 30402};
};
template <>
struct YuvToRgb<kKey709Limited> {
  static constexpr YuvToRgbCoeffs c{1, 19077, 29372, 3494, 8731, 34610};
};

inline uint8_t Clamp255(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Y of one pixel, offset included.
inline uint8_t PixelY(const RgbToYuvCoeffs& k, int32_t r, int32_t g, int32_t b) {
  const int32_t yc = (k.cr * r + k.cg * g + k.cb * b + kRound14) >> 14;
  return static_cast<uint8_t>(yc + kYOffset[k.range]);
}

// U and V of one pixel from its own rounded luma `y` (offset included).
inline void PixelUV(const RgbToYuvCoeffs& k, int32_t r, int32_t b, int32_t y, uint8_t* u,
                    uint8_t* v) {
  const int32_t yd = k.range ? ((y - 16) * kLumaRescale + kRound14) >> 14 : y;
  *u = Clamp255((((b - yd) * k.cu + kRound14) >> 14) + 128);
  *v = Clamp255((((r - yd) * k.cv + kRound14) >> 14) + 128);
}

inline int32_t LumaTerm(const YuvToRgbCoeffs& k, int32_t y) {
  if (!k.range) return y * 16384;
  return (y > 16 ? y - 16 : 0) * kLumaRescale;
}

// The three chroma terms of one sample, rounding term included.
struct ChromaTerms {
  int32_t r, g, b;
};

inline ChromaTerms PixelChromaTerms(const YuvToRgbCoeffs& k, int32_t u, int32_t v) {
  u -= 128;
  v -= 128;
  return {k.vr * v + kRound14, -k.ug * u - k.vg * v + kRound14, k.ub * u + kRound14};
}

// Writes one pixel: red at b_idx ^ 2, green at 1, blue at b_idx, alpha 255 with 4 channels.
inline void StorePixel(uint8_t* d, int32_t luma, const ChromaTerms& t, int channels, int b_idx) {
  d[b_idx ^ 2] = Clamp255((luma + t.r) >> 14);
  d[1] = Clamp255((luma + t.g) >> 14);
  d[b_idx] = Clamp255((luma + t.b) >> 14);
  if (channels == 4) d[3] = 255;
}

}  // namespace cvt
}  // namespace ulv

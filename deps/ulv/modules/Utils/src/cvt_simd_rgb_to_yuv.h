// RGB to YUV arithmetic of 16 pixels at a time. Luma is the exact 32-bit sum
// of 16-bit multiply-adds of (c0, c1) and (c2, 8192) pairs; the rounding term
// rides on a constant word beside the third channel: 1 x 8192, or in limited
// range 33 x 8192 = 16 x 16384 + 8192, which adds the offset 16 as well.
// Chroma is (d * c + 8192) >> 14, which pmulhrsw gives exactly as d x 2c.
#pragma once

#include "Utils/cvt_color_arith.h"
#include "cvt_color_simd.h"

namespace ulv {
namespace cvt {

template <int Key>
constexpr int16_t kRoundUnits = RgbToYuv<Key>::c.range ? 33 : 1;

// The luma weights of bytes 0, 1, 2 of a pixel whose blue is at b_idx.
struct LumaWeights {
  __m128i w01;    // (c0, c1) pairs
  __m128i w2t;    // (c2, 8192) pairs
  __m128i units;  // (0, units) pairs, or-ed beside byte 2
};

template <int Key>
inline LumaWeights MakeLumaWeights(int b_idx) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const int32_t c0 = b_idx == 0 ? k.cb : k.cr, c2 = b_idx == 0 ? k.cr : k.cb;
  return {WordPair(c0, k.cg), WordPair(c2, kRound14), WordPair(0, kRoundUnits<Key>)};
}

// Byte masks that widen bytes 0, 1 and byte 2 of four pixels `Cn` bytes apart
// into 16-bit word pairs.
template <int Cn>
struct PairMasks {
  alignas(16) int8_t b01[16];
  alignas(16) int8_t b2[16];
};

template <int Cn>
constexpr PairMasks<Cn> MakePairMasks() {
  PairMasks<Cn> m{};
  for (int j = 0; j < 4; ++j) {
    const int8_t lo[4] = {static_cast<int8_t>(Cn * j), -128, static_cast<int8_t>(Cn * j + 1), -128};
    const int8_t b2[4] = {static_cast<int8_t>(Cn * j + 2), -128, -128, -128};
    for (int i = 0; i < 4; ++i) m.b01[4 * j + i] = lo[i], m.b2[4 * j + i] = b2[i];
  }
  return m;
}

template <int Cn>
inline constexpr PairMasks<Cn> kPairMasks = MakePairMasks<Cn>();

// Luma sums of the four pixels at the start of w, shifted into 32-bit lanes.
template <int Cn>
ULV_SSE41 inline __m128i Luma4(__m128i w, const LumaWeights& k) {
  const __m128i b01 = _mm_shuffle_epi8(w, Mask(kPairMasks<Cn>.b01));
  const __m128i b2 = _mm_or_si128(_mm_shuffle_epi8(w, Mask(kPairMasks<Cn>.b2)), k.units);
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(b01, k.w01), _mm_madd_epi16(b2, k.w2t)), 14);
}

// 16 Y bytes (offset included) of 16 packed pixels of Cn (3 or 4) bytes.
template <int Cn>
ULV_SSE41 inline __m128i PackedToY16(const uint8_t* s, const LumaWeights& k) {
  const __m128i* p = reinterpret_cast<const __m128i*>(s);
  __m128i g[4];
  if (Cn == 4) {
    for (int i = 0; i < 4; ++i) g[i] = _mm_loadu_si128(p + i);
  } else {  // pixels 4i..4i+3 start at byte 12i
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
    g[0] = a;
    g[1] = _mm_alignr_epi8(b, a, 12);
    g[2] = _mm_alignr_epi8(c, b, 8);
    g[3] = _mm_srli_si128(c, 4);
  }
  return _mm_packus_epi16(_mm_packus_epi32(Luma4<Cn>(g[0], k), Luma4<Cn>(g[1], k)),
                          _mm_packus_epi32(Luma4<Cn>(g[2], k), Luma4<Cn>(g[3], k)));
}

// Y words (offset included) of eight pixels given as R, G, B words.
template <int Key>
ULV_SSE41 inline __m128i LumaOf8(__m128i r, __m128i g, __m128i b) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const __m128i crg = WordPair(k.cr, k.cg), cbt = WordPair(k.cb, kRound14);
  const __m128i units = _mm_set1_epi16(kRoundUnits<Key>);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), crg),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(b, units), cbt));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), crg),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(b, units), cbt));
  return _mm_packus_epi32(_mm_srli_epi32(lo, 14), _mm_srli_epi32(hi, 14));
}

// U and V words (centre included, before clamping) of eight pixels given as
// R, B and Y words, Y with its offset.
template <int Key>
ULV_SSE41 inline void ChromaOf8(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const __m128i centre = _mm_set1_epi16(128);
  __m128i yd = y;
  if (k.range) {  // the luma back on the full scale
    const __m128i yc = _mm_sub_epi16(y, _mm_set1_epi16(16));
    yd = _mm_mulhrs_epi16(_mm_add_epi16(yc, yc), Words(kLumaRescale));
  }
  *u = _mm_add_epi16(_mm_mulhrs_epi16(_mm_sub_epi16(b, yd), Words(2 * k.cu)), centre);
  *v = _mm_add_epi16(_mm_mulhrs_epi16(_mm_sub_epi16(r, yd), Words(2 * k.cv)), centre);
}

}  // namespace cvt
}  // namespace ulv

// YUV to RGB arithmetic of eight pixels at a time in exact 16-bit words.
// A channel is (L + t) >> 14 with the luma term L and the chroma term t
// (rounding term included). Both are split into a whole part (>> 14) and a
// fraction (& 16383); the channel is the sum of the whole parts plus one when
// the fractions add up to 16384 or more. In full range L has no fraction, and
// the whole part of v * c + 8192 is what pmulhrsw rounds to.
#pragma once

#include "Utils/cvt_color_arith.h"
#include "Utils/image_constants.h"
#include "cvt_color_simd.h"

namespace ulv {
namespace cvt {

// (x * c + 8192) >> 14 of eight words x in -128..127, for a gain c below 2^16.
template <int32_t C>
ULV_SSE41 inline __m128i MulRound14(__m128i x) {
  static_assert(C < 32768 || C % 2 == 0, "an odd gain must fit 15 bits");
  if (C < 32768) return _mm_mulhrs_epi16(_mm_add_epi16(x, x), Words(C));
  return _mm_mulhrs_epi16(_mm_slli_epi16(x, 2), Words(C / 2));
}

// Chroma terms of eight samples: whole parts and, in limited range, fractions.
struct ChromaWords {
  __m128i r, g, b;
  __m128i r_frac, g_frac, b_frac;
};

// u and v: eight samples as words 0..255.
template <int Key>
ULV_SSE41 inline ChromaWords ChromaToRGBTerms(__m128i u, __m128i v) {
  constexpr YuvToRgbCoeffs k = YuvToRgb<Key>::c;
  const __m128i centre = _mm_set1_epi16(128);
  u = _mm_sub_epi16(u, centre);
  v = _mm_sub_epi16(v, centre);
  ChromaWords t{};
  t.r = MulRound14<k.vr>(v);
  t.b = MulRound14<k.ub>(u);
  // Green has two products: their exact sum in 32 bits.
  const __m128i cg = WordPair(-k.ug, -k.vg);
  const __m128i half = kHalf14;
  const __m128i glo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), cg), half);
  const __m128i ghi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), cg), half);
  t.g = _mm_packs_epi32(_mm_srai_epi32(glo, 14), _mm_srai_epi32(ghi, 14));
  if (k.range) {
    const __m128i frac = Words(16383), round = Words(kRound14), frac32 = _mm_set1_epi32(16383);
    t.r_frac = _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(v, Words(k.vr)), round), frac);
    t.b_frac = _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(u, Words(k.ub)), round), frac);
    t.g_frac = _mm_packus_epi32(_mm_and_si128(glo, frac32), _mm_and_si128(ghi, frac32));
  }
  return t;
}

// Luma terms of eight pixels: the whole part and 16383 minus the fraction.
struct LumaWords {
  __m128i whole, room;
};

// y: eight words 0..255, already reduced by 16 (saturating) in limited range.
template <bool Limited>
ULV_SSE41 inline LumaWords LumaToWords(__m128i y) {
  if (!Limited) return {y, _mm_setzero_si128()};
  const __m128i gain = Words(kLumaRescale);
  return {_mm_mulhi_epu16(_mm_slli_epi16(y, 2), gain),
          _mm_andnot_si128(_mm_mullo_epi16(y, gain), Words(16383))};
}

// One channel of eight pixels before clamping.
template <bool Limited>
ULV_SSE41 inline __m128i AddLuma(const LumaWords& l, __m128i whole, __m128i frac) {
  const __m128i sum = _mm_add_epi16(l.whole, whole);
  if (!Limited) return sum;
  return _mm_sub_epi16(sum, _mm_cmpgt_epi16(frac, l.room));
}

// R, G, B planes of 16 pixels (two groups of eight, clamped to 0..255); the
// planes hold group 0 in bytes 0-7 and group 1 in bytes 8-15.
template <bool Limited>
ULV_SSE41 inline Planes3 ChannelsOf16(const LumaWords& l0, const ChromaWords& t0,
                                      const LumaWords& l1, const ChromaWords& t1) {
  return {_mm_packus_epi16(AddLuma<Limited>(l0, t0.r, t0.r_frac),
                           AddLuma<Limited>(l1, t1.r, t1.r_frac)),
          _mm_packus_epi16(AddLuma<Limited>(l0, t0.g, t0.g_frac),
                           AddLuma<Limited>(l1, t1.g, t1.g_frac)),
          _mm_packus_epi16(AddLuma<Limited>(l0, t0.b, t0.b_frac),
                           AddLuma<Limited>(l1, t1.b, t1.b_frac))};
}

}  // namespace cvt
}  // namespace ulv

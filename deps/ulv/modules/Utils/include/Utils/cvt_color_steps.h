// The 16-pixel SSE4.1 steps of the colour arithmetic, in 32-bit lanes with one
// product per term, byte for byte equal to the per-pixel formulas: the block
// parts of the converters are made of them. Call them only where
// ulv::CpuSupportSSE41 says yes.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "Utils/cvt_color_arith.h"
#include "Utils/image_constants.h"

#define ULV_STEP_SSE41 __attribute__((target("sse4.1")))

namespace ulv {
namespace steps_detail {

using cvt::kLumaRescale;
using cvt::kRound14;
using cvt::RgbToYuv;
using cvt::RgbToYuvCoeffs;
using cvt::YuvToRgb;
using cvt::YuvToRgbCoeffs;


// The offset 16 is added before the shift; as a whole multiple of 1 << 14 it passes through
// unchanged, as if added afterwards.
constexpr int32_t kLimitedLumaRound = 16 * 16384 + kRound14;
constexpr int32_t kChromaRound = 128 * 16384 + kRound14;

// `v` moved down by 4q bytes (its bytes 4q..4q+3 first).
ULV_STEP_SSE41 inline __m128i Bytes4(__m128i v, int q) {
  // The byte shift takes only a compile-time count, hence one case per value of `q`.
  switch (q) {
    case 0: return v;
    case 1: return _mm_srli_si128(v, 4);
    case 2: return _mm_srli_si128(v, 8);
    default: return _mm_srli_si128(v, 12);
  }
}

// Bytes 4q..4q+3 of `v` as four 32-bit lanes, without sign.
ULV_STEP_SSE41 inline __m128i Quad(__m128i v, int q) { return _mm_cvtepu8_epi32(Bytes4(v, q)); }

// Lanes q = 0..3 of 16 values to 16 bytes with unsigned saturation, lane 0 first.
ULV_STEP_SSE41 inline __m128i PackBytes(const __m128i (&lanes)[4]) {
  // The two saturating packs together equal Clamp255: -5 becomes 0, and 40000 becomes 32767, then
  // 255.
  return _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3]));
}

// Y on the full scale of eight 16-bit Y words (offset included).
template <int Key>
ULV_STEP_SSE41 inline __m128i FullScaleLuma(__m128i y) {
  if (!RgbToYuv<Key>::c.range) return y;
  // The words are signed, so a Y below 16 goes negative as in PixelUV. Y 235 gives (219 * 19077 +
  // 8192) >> 14 = 255.
  const __m128i yc = _mm_sub_epi16(y, _mm_set1_epi16(16));
  const __m128i gain = _mm_set1_epi32(kLumaRescale), half = _mm_set1_epi32(kRound14);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(yc), gain), half), 14);
  const __m128i hi = _mm_srai_epi32(
      _mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(yc, 8)), gain), half), 14);
  return _mm_packs_epi32(lo, hi);
}

// (d * c + 128 * 16384 + 8192) >> 14 of eight signed 16-bit words d.
ULV_STEP_SSE41 inline void ChromaLanes(__m128i d, int32_t c, __m128i* lo, __m128i* hi) {
  // Products need 32 bits: d = 100 with c = 9246 gives (924600 + 2105344) >> 14 = 184, the same as
  // 56 + 128 per pixel.
  const __m128i gain = _mm_set1_epi32(c), round = _mm_set1_epi32(kChromaRound);
  *lo = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(d), gain), round), 14);
  *hi = _mm_srai_epi32(
      _mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(d, 8)), gain), round), 14);
}

// U and V words of eight pixels given as R, B and Y words.
template <int Key>
ULV_STEP_SSE41 inline void ChromaOfWords(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v) {
  // The resulting words are not yet clamped to bytes; callers do that with an unsigned pack. Pure
  // red with the 601 full key has Y 76 and a V word of 256, which must end as 255.
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const __m128i yd = FullScaleLuma<Key>(y);
  __m128i lo, hi;
  ChromaLanes(_mm_sub_epi16(b, yd), k.cu, &lo, &hi);
  *u = _mm_packs_epi32(lo, hi);
  ChromaLanes(_mm_sub_epi16(r, yd), k.cv, &lo, &hi);
  *v = _mm_packs_epi32(lo, hi);
}

// Writes 16 values to each of `r`, `g` and `b`, unshifted and with the rounding included, so that
// luma can be added at full precision. The arrays need no alignment.
template <int Key>
ULV_STEP_SSE41 inline void ChromaTerms(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b) {
  constexpr YuvToRgbCoeffs k = YuvToRgb<Key>::c;
  // Flipping the top bit of a byte subtracts 128 when it is read as signed: 200 becomes 72.
  const __m128i flip = _mm_set1_epi8(-128), half = kHalf14;
  const __m128i su = _mm_xor_si128(u, flip), sv = _mm_xor_si128(v, flip);
  for (int q = 0; q < 4; ++q) {
    const __m128i uq = _mm_cvtepi8_epi32(Bytes4(su, q)), vq = _mm_cvtepi8_epi32(Bytes4(sv, q));
    const __m128i rt = _mm_add_epi32(_mm_mullo_epi32(vq, _mm_set1_epi32(k.vr)), half);
    const __m128i gt = _mm_add_epi32(_mm_sub_epi32(_mm_mullo_epi32(uq, _mm_set1_epi32(-k.ug)),
                                                   _mm_mullo_epi32(vq, _mm_set1_epi32(k.vg))),
                                     half);
    const __m128i bt = _mm_add_epi32(_mm_mullo_epi32(uq, _mm_set1_epi32(k.ub)), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 4 * q), rt);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + 4 * q), gt);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 4 * q), bt);
  }
}

}  // namespace steps_detail

template <int Key>
ULV_STEP_SSE41 inline __m128i RGBtoY16(__m128i r, __m128i g, __m128i b) {
  constexpr cvt::RgbToYuvCoeffs k = cvt::RgbToYuv<Key>::c;
  const __m128i cr = _mm_set1_epi32(k.cr), cg = _mm_set1_epi32(k.cg), cb = _mm_set1_epi32(k.cb);
  // Rounding and the limited-range offset share one constant, so a single addition covers both.
  const __m128i t = _mm_set1_epi32(k.range ? steps_detail::kLimitedLumaRound : cvt::kRound14);
  __m128i y[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i sum = _mm_add_epi32(
        _mm_add_epi32(_mm_mullo_epi32(steps_detail::Quad(b, q), cb), _mm_mullo_epi32(steps_detail::Quad(g, q), cg)),
        _mm_add_epi32(_mm_mullo_epi32(steps_detail::Quad(r, q), cr), t));
    // The sum is never negative, so a logical shift is enough. White gives 255 in full range and
    // 235 in limited range.
    y[q] = _mm_srli_epi32(sum, 14);
  }
  return steps_detail::PackBytes(y);
}

template <int Key>
ULV_STEP_SSE41 inline void RGBtoUV8(__m128i r, __m128i b, __m128i y, uint8_t* u, uint8_t* v) {
  // Keeps pixels 0, 2, ..., 14 as words, so 16 pixels yield 8 U and 8 V samples, each taken from
  // one pixel without averaging.
  const __m128i even = _mm_set1_epi16(0x00ff);
  __m128i u16, v16;
  steps_detail::ChromaOfWords<Key>(_mm_and_si128(r, even), _mm_and_si128(b, even), _mm_and_si128(y, even), &u16,
                     &v16);
  // U lands in the low 8 bytes and V in the high 8; exactly 8 bytes are written to each output.
  const __m128i uv = _mm_packus_epi16(u16, v16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(u), uv);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_srli_si128(uv, 8));
}

template <int Key>
ULV_STEP_SSE41 inline void RGBtoUV16(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v) {
  // Here every pixel keeps its own chroma: the low and high halves are widened to words
  // separately, and the final packs restore pixel order.
  const __m128i z = _mm_setzero_si128();
  __m128i u16[2], v16[2];
  steps_detail::ChromaOfWords<Key>(_mm_unpacklo_epi8(r, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(y, z),
                     &u16[0], &v16[0]);
  steps_detail::ChromaOfWords<Key>(_mm_unpackhi_epi8(r, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(y, z),
                     &u16[1], &v16[1]);
  *u = _mm_packus_epi16(u16[0], u16[1]);
  *v = _mm_packus_epi16(v16[0], v16[1]);
}

// These four fix the key by name; ChromaToRGBTermsOfKey picks among them at compile time.
ULV_STEP_SSE41 inline void ChromaToRGBTerms601Full(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b) {
  steps_detail::ChromaTerms<cvt::kKey601Full>(u, v, r, g, b);
}
ULV_STEP_SSE41 inline void ChromaToRGBTerms601Limited(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b) {
  steps_detail::ChromaTerms<cvt::kKey601Limited>(u, v, r, g, b);
}
ULV_STEP_SSE41 inline void ChromaToRGBTerms709Full(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b) {
  steps_detail::ChromaTerms<cvt::kKey709Full>(u, v, r, g, b);
}
ULV_STEP_SSE41 inline void ChromaToRGBTerms709Limited(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b) {
  steps_detail::ChromaTerms<cvt::kKey709Limited>(u, v, r, g, b);
}

// Entry i of each terms array belongs to pixel i, so chroma shared by neighbouring pixels must
// already be repeated. `Limited` has to match the range of the key that produced the terms.
template <bool Limited>
ULV_STEP_SSE41 inline void LumaToRGB16(__m128i y, const int32_t* r_terms, const int32_t* g_terms,
                 const int32_t* b_terms, __m128i* r, __m128i* g, __m128i* b) {
  // The saturating subtraction holds Y below 16 at 0, as LumaTerm does.
  const __m128i luma = Limited ? _mm_subs_epu8(y, _mm_set1_epi8(16)) : y;
  const int32_t* terms[3] = {r_terms, g_terms, b_terms};
  __m128i* planes[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    __m128i lanes[4];
    for (int q = 0; q < 4; ++q) {
      const __m128i l = Limited ? _mm_mullo_epi32(steps_detail::Quad(luma, q), _mm_set1_epi32(cvt::kLumaRescale))
                                : _mm_slli_epi32(steps_detail::Quad(luma, q), 14);
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms[c] + 4 * q));
      // The sum can be negative, so the shift must keep the sign for the clamp. With the 601 full
      // key, Y 100 and V 200 give red (1638400 + 1662032) >> 14 = 201.
      lanes[q] = _mm_srai_epi32(_mm_add_epi32(l, t), 14);
    }
    *planes[c] = steps_detail::PackBytes(lanes);
  }
}

}  // namespace ulv

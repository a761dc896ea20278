// The 16-pixel SSE4.1 steps of the colour converters. They are compiled with a
// target attribute so the library runs on processors without SSE4.1; callers
// reach them only after ulv::CpuSupportSSE41 said yes. Every step gives the
// bytes of the per-pixel formulas of cvt_color_arith.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "Utils/cvt_color_arith.h"
#include "Utils/image_constants.h"

#define ULV_SSE41 __attribute__((target("sse4.1")))

namespace ulv {
namespace cvt {

// pshufb masks moving the 48 bytes of 16 packed three-byte pixels to and from planes.
struct Shuffle3Masks {
  alignas(16) int8_t split[3][3][16];       // [plane][source vector][byte]
  alignas(16) int8_t interleave[3][3][16];  // [output vector][plane][byte]
};

constexpr Shuffle3Masks MakeShuffle3Masks() {
  Shuffle3Masks m{};
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 3; ++v)
      for (int i = 0; i < 16; ++i) {
        const int src = 3 * i + k;  // byte of plane k, pixel i, in the packed 48
        m.split[k][v][i] = static_cast<int8_t>(src / 16 == v ? src % 16 : -128);
        const int out = 16 * v + i;  // byte i of output vector v
        m.interleave[v][k][i] = static_cast<int8_t>(out % 3 == k ? out / 3 : -128);
      }
  return m;
}

inline constexpr Shuffle3Masks kShuffle3Masks = MakeShuffle3Masks();

struct Planes3 {
  __m128i p0, p1, p2;
};

ULV_SSE41 inline __m128i Mask(const int8_t* m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Channels 0, 1, 2 of 16 pixels of `cn` (3 or 4) bytes; a fourth byte is dropped.
ULV_SSE41 inline Planes3 SplitRGB16(const uint8_t* s, int cn) {
  if (cn == 4) {
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i* p = reinterpret_cast<const __m128i*>(s);
    __m128i v0 = _mm_shuffle_epi8(_mm_loadu_si128(p), gather);
    __m128i v1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), gather);
    __m128i v2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), gather);
    __m128i v3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), gather);
    __m128i lo01 = _mm_unpacklo_epi32(v0, v1), lo23 = _mm_unpacklo_epi32(v2, v3);
    __m128i hi01 = _mm_unpackhi_epi32(v0, v1), hi23 = _mm_unpackhi_epi32(v2, v3);
    return {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
            _mm_unpacklo_epi64(hi01, hi23)};
  }
  const Shuffle3Masks& m = kShuffle3Masks;
  const __m128i* p = reinterpret_cast<const __m128i*>(s);
  const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
  __m128i out[3];
  for (int k = 0; k < 3; ++k)
    out[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask(m.split[k][0])),
                                       _mm_shuffle_epi8(b, Mask(m.split[k][1]))),
                          _mm_shuffle_epi8(c, Mask(m.split[k][2])));
  return {out[0], out[1], out[2]};
}

// Writes 48 bytes: byte 3i + k of d is byte i of plane k.
ULV_SSE41 inline void InterleaveStore3(uint8_t* d, __m128i p0, __m128i p1, __m128i p2) {
  const Shuffle3Masks& m = kShuffle3Masks;
  __m128i* q = reinterpret_cast<__m128i*>(d);
  for (int o = 0; o < 3; ++o)
    _mm_storeu_si128(q + o, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, Mask(m.interleave[o][0])),
                                                      _mm_shuffle_epi8(p1, Mask(m.interleave[o][1]))),
                                         _mm_shuffle_epi8(p2, Mask(m.interleave[o][2]))));
}

// Writes 64 bytes: planes 0, 1, 2 and 255 per pixel.
ULV_SSE41 inline void InterleaveStore4(uint8_t* d, __m128i p0, __m128i p1, __m128i p2) {
  const __m128i alpha = _mm_set1_epi8(-1);
  const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
  const __m128i lo2a = _mm_unpacklo_epi8(p2, alpha), hi2a = _mm_unpackhi_epi8(p2, alpha);
  __m128i* q = reinterpret_cast<__m128i*>(d);
  _mm_storeu_si128(q, _mm_unpacklo_epi16(lo01, lo2a));
  _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(lo01, lo2a));
  _mm_storeu_si128(q + 2, _mm_unpacklo_epi16(hi01, hi2a));
  _mm_storeu_si128(q + 3, _mm_unpackhi_epi16(hi01, hi2a));
}

// The vector moved down by 4 * g bytes.
ULV_SSE41 inline __m128i Group4(__m128i v, int g) {
  switch (g) {
    case 0: return v;
    case 1: return _mm_srli_si128(v, 4);
    case 2: return _mm_srli_si128(v, 8);
    default: return _mm_srli_si128(v, 12);
  }
}

// Byte group g (4 bytes) of a plane, widened to 32-bit lanes.
ULV_SSE41 inline __m128i Widen32(__m128i v, int g) { return _mm_cvtepu8_epi32(Group4(v, g)); }

// ((d * c + 8192) >> 14) + post of eight signed 16-bit values, back to 16
// bits; c fits 16 bits. Adding post after the arithmetic shift equals adding
// post * 16384 before it.
ULV_SSE41 inline __m128i MulShift14(__m128i d, int32_t c, int16_t post) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i cr = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kRound14) << 16) |
                                                         static_cast<uint16_t>(c)));
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, one), cr), 14);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, one), cr), 14);
  return _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(post));
}

// 16 Y bytes of a key, offset included. The weighted sum is formed with
// 16-bit multiply-adds of (R, G) and (B, 1) pairs; it is exact, so the bytes
// are those of the four-lane 32-bit form.
template <int Key>
ULV_SSE41 inline __m128i RGBtoY16(__m128i r, __m128i g, __m128i b) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const __m128i crg = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(k.cg) << 16) | k.cr));
  const __m128i cbt = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kRound14) << 16) | k.cb));
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  __m128i y16[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i r16 = h ? _mm_unpackhi_epi8(r, z) : _mm_unpacklo_epi8(r, z);
    const __m128i g16 = h ? _mm_unpackhi_epi8(g, z) : _mm_unpacklo_epi8(g, z);
    const __m128i b16 = h ? _mm_unpackhi_epi8(b, z) : _mm_unpacklo_epi8(b, z);
    const __m128i lo = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r16, g16), crg),
                                                    _mm_madd_epi16(_mm_unpacklo_epi16(b16, one), cbt)), 14);
    const __m128i hi = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r16, g16), crg),
                                                    _mm_madd_epi16(_mm_unpackhi_epi16(b16, one), cbt)), 14);
    y16[h] = _mm_packus_epi32(lo, hi);
    if (k.range) y16[h] = _mm_add_epi16(y16[h], _mm_set1_epi16(16));
  }
  return _mm_packus_epi16(y16[0], y16[1]);
}

// U and V (as 16-bit values, before packing) of 8 pixels given as 16-bit R, B, Y.
template <int Key>
ULV_SSE41 inline void UVFromWords(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  __m128i yd = y;
  if (k.range) {
    const __m128i yc = _mm_sub_epi16(y, _mm_set1_epi16(16));
    yd = MulShift14(yc, kLumaRescale, 0);
  }
  const __m128i db = _mm_sub_epi16(b, yd), dr = _mm_sub_epi16(r, yd);
  *u = MulShift14(db, k.cu, 128);
  *v = MulShift14(dr, k.cv, 128);
}

// 8 U bytes then 8 V bytes: the chroma of pixels 0, 2, ..., 14 of the block.
template <int Key>
ULV_SSE41 inline __m128i RGBtoUV8(__m128i r, __m128i b, __m128i y) {
  const __m128i even = _mm_set1_epi16(0x00FF);
  __m128i u, v;
  UVFromWords<Key>(_mm_and_si128(r, even), _mm_and_si128(b, even), _mm_and_si128(y, even), &u, &v);
  return _mm_packus_epi16(u, v);
}

// 16 U bytes and 16 V bytes of all pixels of the block.
template <int Key>
ULV_SSE41 inline void RGBtoUV16(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v) {
  const __m128i z = _mm_setzero_si128();
  __m128i ulo, vlo, uhi, vhi;
  UVFromWords<Key>(_mm_unpacklo_epi8(r, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(y, z), &ulo, &vlo);
  UVFromWords<Key>(_mm_unpackhi_epi8(r, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(y, z), &uhi, &vhi);
  *u = _mm_packus_epi16(ulo, uhi);
  *v = _mm_packus_epi16(vlo, vhi);
}

// Chroma terms of 16 samples (rounding term included), four lanes per group.
struct ChromaTerms16 {
  __m128i r[4], g[4], b[4];
};

template <int Key>
ULV_SSE41 inline void ChromaToRGBTerms(__m128i u8, __m128i v8, ChromaTerms16* t) {
  constexpr YuvToRgbCoeffs k = YuvToRgb<Key>::c;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i us = _mm_xor_si128(u8, flip), vs = _mm_xor_si128(v8, flip);
  const __m128i half = kHalf14;
  // 16-bit multiply-adds: (v, 1)(vr, 8192), (u, v)(-ug, -vg) and (u, u)(ub - ub/2, ub/2),
  // every gain below 2^15; the sums are exact.
  auto pair = [](int32_t lo, int32_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | static_cast<uint16_t>(lo)));
  };
  const __m128i cr = pair(k.vr, kRound14), cg = pair(-k.ug, -k.vg), cb = pair(k.ub - k.ub / 2, k.ub / 2);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i u16[2] = {_mm_srai_epi16(_mm_unpacklo_epi8(us, us), 8), _mm_srai_epi16(_mm_unpackhi_epi8(us, us), 8)};
  const __m128i v16[2] = {_mm_srai_epi16(_mm_unpacklo_epi8(vs, vs), 8), _mm_srai_epi16(_mm_unpackhi_epi8(vs, vs), 8)};
  for (int h = 0; h < 2; ++h) {
    const __m128i vlo = _mm_unpacklo_epi16(v16[h], one), vhi = _mm_unpackhi_epi16(v16[h], one);
    const __m128i uvlo = _mm_unpacklo_epi16(u16[h], v16[h]), uvhi = _mm_unpackhi_epi16(u16[h], v16[h]);
    const __m128i uulo = _mm_unpacklo_epi16(u16[h], u16[h]), uuhi = _mm_unpackhi_epi16(u16[h], u16[h]);
    t->r[2 * h] = _mm_madd_epi16(vlo, cr);
    t->r[2 * h + 1] = _mm_madd_epi16(vhi, cr);
    t->g[2 * h] = _mm_add_epi32(_mm_madd_epi16(uvlo, cg), half);
    t->g[2 * h + 1] = _mm_add_epi32(_mm_madd_epi16(uvhi, cg), half);
    t->b[2 * h] = _mm_add_epi32(_mm_madd_epi16(uulo, cb), half);
    t->b[2 * h + 1] = _mm_add_epi32(_mm_madd_epi16(uuhi, cb), half);
  }
}

// Two chroma terms per sample: the per-pixel terms of 32 pixels sharing 16 samples.
ULV_SSE41 inline void DuplicateTerms(const ChromaTerms16& t, ChromaTerms16* first,
                                     ChromaTerms16* second) {
  for (int i = 0; i < 2; ++i) {
    first->r[2 * i] = _mm_unpacklo_epi32(t.r[i], t.r[i]);
    first->r[2 * i + 1] = _mm_unpackhi_epi32(t.r[i], t.r[i]);
    first->g[2 * i] = _mm_unpacklo_epi32(t.g[i], t.g[i]);
    first->g[2 * i + 1] = _mm_unpackhi_epi32(t.g[i], t.g[i]);
    first->b[2 * i] = _mm_unpacklo_epi32(t.b[i], t.b[i]);
    first->b[2 * i + 1] = _mm_unpackhi_epi32(t.b[i], t.b[i]);
    second->r[2 * i] = _mm_unpacklo_epi32(t.r[i + 2], t.r[i + 2]);
    second->r[2 * i + 1] = _mm_unpackhi_epi32(t.r[i + 2], t.r[i + 2]);
    second->g[2 * i] = _mm_unpacklo_epi32(t.g[i + 2], t.g[i + 2]);
    second->g[2 * i + 1] = _mm_unpackhi_epi32(t.g[i + 2], t.g[i + 2]);
    second->b[2 * i] = _mm_unpacklo_epi32(t.b[i + 2], t.b[i + 2]);
    second->b[2 * i + 1] = _mm_unpackhi_epi32(t.b[i + 2], t.b[i + 2]);
  }
}

// 16 signed 32-bit lanes to bytes with saturation to 0..255.
ULV_SSE41 inline __m128i PackBytes(const __m128i* v) {
  return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

// R, G, B planes of 16 pixels from their Y bytes and per-pixel chroma terms.
template <bool Limited>
ULV_SSE41 inline Planes3 LumaToRGB16(__m128i y8, const ChromaTerms16& t) {
  if (Limited) y8 = _mm_subs_epu8(y8, _mm_set1_epi8(16));
  const __m128i gain = _mm_set1_epi32(kLumaRescale);
  __m128i r[4], g[4], b[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i y = Widen32(y8, i);
    const __m128i l = Limited ? _mm_madd_epi16(y, gain) : _mm_slli_epi32(y, 14);
    r[i] = _mm_srai_epi32(_mm_add_epi32(l, t.r[i]), 14);
    g[i] = _mm_srai_epi32(_mm_add_epi32(l, t.g[i]), 14);
    b[i] = _mm_srai_epi32(_mm_add_epi32(l, t.b[i]), 14);
  }
  return {PackBytes(r), PackBytes(g), PackBytes(b)};
}

// Stores 16 RGB pixels with red at b_idx ^ 2, green at 1 and blue at b_idx.
ULV_SSE41 inline void StoreRGB16(uint8_t* d, const Planes3& rgb, int channels, int b_idx) {
  const __m128i p0 = b_idx == 0 ? rgb.p2 : rgb.p0;  // rgb holds R, G, B
  const __m128i p2 = b_idx == 0 ? rgb.p0 : rgb.p2;
  if (channels == 4)
    InterleaveStore4(d, p0, rgb.p1, p2);
  else
    InterleaveStore3(d, p0, rgb.p1, p2);
}

}  // namespace cvt
}  // namespace ulv

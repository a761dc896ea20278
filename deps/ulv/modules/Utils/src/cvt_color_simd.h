// The 16-pixel SSE4.1 steps of the colour converters: moving packed pixels to
// channel planes and back. Every step is compiled with a target attribute so
// the library runs on processors without SSE4.1; callers reach them only after
// ulv::CpuSupportSSE41 said yes.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define ULV_SSE41 __attribute__((target("sse4.1")))

namespace ulv {
namespace cvt {

// Masks for 16 packed three-byte pixels (48 bytes in three vectors). Byte p of
// vector v holds channel (v + p) % 3, so a channel's bytes sit in one vector
// per position class p % 3: two pblendvb gather them, one pshufb orders them.
struct Shuffle3Masks {
  alignas(16) int8_t cls[3][16];            // byte p set when p % 3 == c
  alignas(16) int8_t split[3][16];          // [channel][plane byte]
  alignas(16) int8_t interleave[3][16];     // [channel][vector byte]
};

constexpr Shuffle3Masks MakeShuffle3Masks() {
  Shuffle3Masks m{};
  for (int p = 0; p < 16; ++p)
    for (int c = 0; c < 3; ++c) m.cls[c][p] = static_cast<int8_t>(p % 3 == c ? -128 : 0);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 16; ++i) {
      m.split[k][i] = static_cast<int8_t>((3 * i + k) % 16);
    }
  for (int k = 0; k < 3; ++k)
    for (int p = 0; p < 16; ++p) {
      const int v = ((k - p) % 3 + 3) % 3;  // the vector whose byte p is channel k
      m.interleave[k][p] = static_cast<int8_t>((16 * v + p) / 3);
    }
  return m;
}

inline constexpr Shuffle3Masks kShuffle3Masks = MakeShuffle3Masks();

ULV_SSE41 inline __m128i Mask(const int8_t* m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Per byte p: a where p % 3 == 0, b where p % 3 == 1, c where p % 3 == 2.
ULV_SSE41 inline __m128i SelectByClass(__m128i a, __m128i b, __m128i c) {
  const Shuffle3Masks& m = kShuffle3Masks;
  return _mm_blendv_epi8(_mm_blendv_epi8(a, b, Mask(m.cls[1])), c, Mask(m.cls[2]));
}

struct Packed3 {
  __m128i v[3];
};

ULV_SSE41 inline Packed3 Load3(const uint8_t* s) {
  const __m128i* p = reinterpret_cast<const __m128i*>(s);
  return {{_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)}};
}

// The bytes of channel k of 16 packed three-byte pixels, each at its position
// of the packed vectors (before ordering).
ULV_SSE41 inline __m128i GatherChannel3(const Packed3& s, int k) {
  return SelectByClass(s.v[k], s.v[(k + 2) % 3], s.v[(k + 1) % 3]);
}

// Channel k of 16 packed three-byte pixels as a plane.
ULV_SSE41 inline __m128i Channel3(const Packed3& s, int k) {
  return _mm_shuffle_epi8(GatherChannel3(s, k), Mask(kShuffle3Masks.split[k]));
}

struct Planes3 {
  __m128i p0, p1, p2;
};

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
  const Packed3 v = Load3(s);
  return {Channel3(v, 0), Channel3(v, 1), Channel3(v, 2)};
}

// Writes 48 bytes: byte 3i + k of d is the byte of pixel i in plane k.
ULV_SSE41 inline void InterleaveStore3(uint8_t* d, __m128i p0, __m128i p1, __m128i p2) {
  const auto& m = kShuffle3Masks.interleave;
  const __m128i s[3] = {_mm_shuffle_epi8(p0, Mask(m[0])), _mm_shuffle_epi8(p1, Mask(m[1])),
                        _mm_shuffle_epi8(p2, Mask(m[2]))};
  __m128i* q = reinterpret_cast<__m128i*>(d);
  for (int o = 0; o < 3; ++o)
    _mm_storeu_si128(q + o, SelectByClass(s[o], s[(o + 1) % 3], s[(o + 2) % 3]));
}

// Writes 64 bytes: planes 0, 1, 2 and 255 per pixel (planes in pixel order).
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

// Stores 16 pixels from R, G, B planes with red at b_idx ^ 2, green at 1 and
// blue at b_idx, and 255 as a fourth byte when channels is 4.
ULV_SSE41 inline void StoreRGB16(uint8_t* d, const Planes3& rgb, int channels, int b_idx) {
  __m128i p0 = b_idx == 0 ? rgb.p2 : rgb.p0;
  const __m128i p1 = rgb.p1;
  __m128i p2 = b_idx == 0 ? rgb.p0 : rgb.p2;
  if (channels == 3) {
    InterleaveStore3(d, p0, p1, p2);
    return;
  }
  InterleaveStore4(d, p0, p1, p2);
}

}  // namespace cvt
}  // namespace ulv

// The 16-pixel SSE4.1 steps of the colour arithmetic, in the form the
// per-pixel formulas are stated in: 32-bit lanes, one product per term. The
// converters reach the same bytes through their packed-word route; these
// steps are the reference form of each block, byte for byte equal to it.
// Call them only where ulv::CpuSupportSSE41 says yes.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define ULV_STEP_SSE41 __attribute__((target("sse4.1")))

namespace ulv {

// 16 Y bytes (offset included) of the red, green and blue planes of 16 pixels;
// Key is standard * 256 + range (0, 1, 256 or 257).
template <int Key>
ULV_STEP_SSE41 __m128i RGBtoY16(__m128i r, __m128i g, __m128i b);

// U and V of the even pixels 0, 2, ..., 14 from the red and blue planes and
// the Y bytes RGBtoY16<Key> gave for them: 8 bytes to `u`, 8 bytes to `v`.
template <int Key>
ULV_STEP_SSE41 void RGBtoUV8(__m128i r, __m128i b, __m128i y, uint8_t* u, uint8_t* v);

// U and V of all 16 pixels, as RGBtoUV8 does for the even ones.
template <int Key>
ULV_STEP_SSE41 void RGBtoUV16(__m128i r, __m128i b, __m128i y, __m128i* u, __m128i* v);

// The red, green and blue chroma terms (half unit included) of 16 U, V pairs,
// 16 signed 32-bit values to each array, sample 0 first.
ULV_STEP_SSE41 void ChromaToRGBTerms601Full(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b);
ULV_STEP_SSE41 void ChromaToRGBTerms601Limited(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b);
ULV_STEP_SSE41 void ChromaToRGBTerms709Full(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b);
ULV_STEP_SSE41 void ChromaToRGBTerms709Limited(__m128i u, __m128i v, int32_t* r, int32_t* g, int32_t* b);

// Red, green and blue planes of 16 pixels from their Y bytes and the chroma
// terms of the same pixels; Limited counts Y below 16 as 16 and scales by 255/219.
template <bool Limited>
ULV_STEP_SSE41 void LumaToRGB16(__m128i y, const int32_t* r_terms, const int32_t* g_terms,
                 const int32_t* b_terms, __m128i* r, __m128i* g, __m128i* b);

}  // namespace ulv

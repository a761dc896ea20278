// The chroma-term routine of a key (standard * 256 + range), for the block
// parts of the YUV to RGB converters.
#pragma once

#include "Utils/cvt_color_arith.h"
#include "Utils/cvt_color_steps.h"
#include "cvt_color_simd.h"

namespace ulv {
namespace cvt {

template <int Key>
ULV_SSE41 inline void ChromaToRGBTermsOfKey(__m128i u, __m128i v, int32_t* r, int32_t* g,
                                            int32_t* b) {
  static_assert(Key == kKey601Full || Key == kKey601Limited || Key == kKey709Full ||
                    Key == kKey709Limited,
                "no coefficient set for this key");
  if constexpr (Key == kKey601Full) {
    ChromaToRGBTerms601Full(u, v, r, g, b);
  } else if constexpr (Key == kKey601Limited) {
    ChromaToRGBTerms601Limited(u, v, r, g, b);
  } else if constexpr (Key == kKey709Full) {
    ChromaToRGBTerms709Full(u, v, r, g, b);
  } else {
    ChromaToRGBTerms709Limited(u, v, r, g, b);
  }
}

}  // namespace cvt
}  // namespace ulv

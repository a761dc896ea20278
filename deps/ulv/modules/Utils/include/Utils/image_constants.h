// Process-wide constants of the image modules, built before main: fixed-point
// lane vectors, the cartoon-style colour-table texts, the chromatic-aberration
// records of the supported lenses and the sRGB to XYZ matrix.
#pragma once

#include <emmintrin.h>

#include <string>
#include <vector>

namespace ulv {

// Four equal 32-bit lanes each.
extern const __m128i kLumaR15;  // 9798: 0.299 in Q15
extern const __m128i kLumaG15;  // 19235: 0.587 in Q15
extern const __m128i kLumaB15;  // 3735: 0.114 in Q15
extern const __m128i kHalf15;   // 16384: rounding before a shift by 15
extern const __m128i kHalf14;   // 8192: rounding before a shift by 14

// 4096 integers 0-255, each followed by a tab; entry i*256 + j*16 + k.
extern const std::string kCartoonLutText0;
extern const std::string kCartoonLutText1;
extern const std::string kCartoonLutText2;

// Linear sRGB to CIE XYZ (D65), row by row.
extern const float kSrgbToXyzD65[9];

namespace isp {
namespace color {

// The chromatic-aberration table of a lens group: a strip of W x Hs maps
// pixel radius r to the normalised radius r * radius_scale / max(W, Hs); the
// red and blue planes shift radially by red_shift and blue_shift at the
// ascending normalised radii `radius` (equally spaced from 0).
struct CaInfo {
  double radius_scale = 0;
  std::vector<double> radius;
  std::vector<double> red_shift;
  std::vector<double> blue_shift;
};

// The records of the lens groups, 1 to 5.
extern const CaInfo kCaInfo1;
extern const CaInfo kCaInfo2;
extern const CaInfo kCaInfo3;
extern const CaInfo kCaInfo4;
extern const CaInfo kCaInfo5;

}  // namespace color
}  // namespace isp
}  // namespace ulv

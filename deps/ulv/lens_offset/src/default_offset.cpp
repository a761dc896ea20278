/*
 * Holds the built-in calibration texts of lens type 41 and tells whether a given offset is such a
 * default. The check parses the given text, fetches the default for its first lens type and
 * version, and compares first the text, then the distortion coefficients.
 */
#include <cmath>

#include "lens_offset/lens_offset.h"

namespace cvn {
namespace {

// IsDefaultOffset compares these texts character by character before it looks at numbers, so
// reformatting a digit changes what counts as an exact match.
constexpr const char* kLegacy41 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
constexpr const char* kV2Lens41 =
    "2_1478.387_1522.368_1516.801_0.000_0.000_180.000_0.000000_0.000000_0.000000_1.00000000_-0."
    "15885615_0.27797046_-0.11422986_6080_3040_41_1479.385_4556.943_1513.860_-0.266_0.026_-0.357_"
    "0.000407_-0.001505_-0.020999_1.00000000_-0.14733031_0.26668262_-0.11107022_6080_3040_41_"
    "134144";
constexpr const char* kV3Lens41 =
    "2_1.728586_2323.371_2323.284_1521.635_1517.900_0.000_0.000_180.000_0.000000_0.000000_0."
    "000000_0.23352458_-0.17456722_-0.95872360_-0.00036302_0.00003744_6080_3040_41_1.728586_2325."
    "444_2325.487_4558.442_1513.501_-0.251_-0.059_-0.360_0.000131_-0.000583_-0.020423_0.26212725_"
    "-0.36605284_-0.64841044_0.00010970_-0.00052409_6080_3040_41_199680";

}  // namespace

std::string LensOffset::DefaultOffset(int lensType, unsigned formatVersion) {
  // Just the low byte counts, here and for the version: 297 is 256 + 41 and selects type 41 too.
  if ((lensType & 0xff) != 41) return "";
  switch (formatVersion & 0xff) {
    case 0: return kLegacy41;
    case 2: return kV2Lens41;
    case 3: return kV3Lens41;
    default: return "";
  }
}

int LensOffset::IsDefaultOffset(const std::string& offset) {
  LensOffset given;
  given.Parse(offset);
  std::vector<int> types;
  given.GetLensTypes(types);
  // Results: -1 without a lens type, -2 when there is no default to compare with, 1 for a default,
  // 0 otherwise.
  if (types.empty()) return -1;
  const std::string expected = DefaultOffset(types[0], given.offsetVersion);
  if (expected.empty()) return -2;
  if (expected == offset) return 1;
  // Versions other than 2 and 3 need identical text; these two go on to a numeric comparison.
  if (given.offsetVersion != 2 && given.offsetVersion != 3) return 0;
  LensOffset reference;
  reference.Parse(expected);
  std::vector<std::vector<float>> a, b;
  given.GetDistortions(a);
  reference.GetDistortions(b);
  // The given text's lenses and coefficients are compared with the default's
  // at the same places; a lens or coefficient the default lacks makes it
  // another calibration.
  if (a.size() > b.size()) return 0;
  for (size_t lens = 0; lens < a.size(); ++lens) {
    if (a[lens].size() > b[lens].size()) return 0;
    for (size_t k = 0; k < a[lens].size(); ++k) {
      // The size checks above keep b's indexes in range. A difference of 0.00005 passes, 0.0002
      // does not.
      if (std::fabs(a[lens][k] - b[lens][k]) > 0.0001) return 0;
    }
  }
  return 1;
}

}  // namespace cvn

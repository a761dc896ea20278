// Offset texts shared by the tests.
#pragma once

namespace cvn::testing {

inline constexpr const char* kLegacy2 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
inline constexpr const char* kLegacy2Formatted =
    "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_"
    "6080_3040_3113";

}  // namespace cvn::testing

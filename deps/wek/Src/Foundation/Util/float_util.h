// Tolerant comparisons of times, rates and ratios: values closer than 1e-6
// count as equal.
#pragma once

#include <cmath>

namespace wek {

constexpr double kFloatTolerance = 1e-6;

inline bool equal(double a, double b) { return std::fabs(a - b) < kFloatTolerance; }
inline bool notEqual(double a, double b) { return !equal(a, b); }
inline bool greate(double a, double b) { return a > b && !equal(a, b); }
inline bool greateEqual(double a, double b) { return a > b || equal(a, b); }
inline bool less(double a, double b) { return a < b && !equal(a, b); }
inline bool lessEqual(double a, double b) { return a < b || equal(a, b); }

}  // namespace wek

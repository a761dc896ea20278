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

namespace wek {

// Frame rates match within a hundredth.
constexpr double kFpsTolerance = 0.01;

inline bool fpsEqual(double a, double b) { return std::fabs(a - b) < kFpsTolerance; }
inline bool fpsNotEqual(double a, double b) { return !fpsEqual(a, b); }
inline bool fpsGreate(double a, double b) { return a > b && !fpsEqual(a, b); }
inline bool fpsGreateEqual(double a, double b) { return a > b || fpsEqual(a, b); }
inline bool fpsLess(double a, double b) { return a < b && !fpsEqual(a, b); }
inline bool fpsLessEqual(double a, double b) { return a < b || fpsEqual(a, b); }

}  // namespace wek

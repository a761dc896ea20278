// What the raw and colour functions accept as levels, neutrals, gains and
// ratios before they compute with them: numbers at all, within the range the
// samples can hold, and divisors above 0.
#pragma once

#include <cmath>

namespace ulv::isp::internal {

// A level that converts to a 32-bit integer by truncation.
inline bool IntegralLevel(float v) { return std::isfinite(v) && std::fabs(v) < 2147483520.0f; }

// A black or white level of 16-bit samples: a number within [0, 65535].
inline bool SampleLevel(float v) { return std::isfinite(v) && v >= 0.f && v <= 65535.f; }

// n black levels and a white level of 16-bit samples, the white level above every black level.
inline bool SampleLevels(const float* black, int n, float white) {
  if (!SampleLevel(white)) return false;
  for (int k = 0; k < n; ++k)
    if (!SampleLevel(black[k]) || !(black[k] < white)) return false;
  return true;
}

// n divisors (neutrals, ratios, gains): finite and above 0.
inline bool PositiveFinite(const float* v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k]) || !(v[k] > 0.f)) return false;
  return true;
}

}  // namespace ulv::isp::internal

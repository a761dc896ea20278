/*
 * Evaluates the easing curves without changing any state; at x = 0.25 the cosine curve gives about
 * 0.146.
 */
#include "Engine/Control/TimeInterpolator.h"

#include <cmath>

namespace Kestrel {

float AccelerateDecelerateInterpolator::GetInterpolation(float x) const {
  return static_cast<float>(std::cos((x + 1.0) * M_PI) * 0.5 + 0.5);
}

float DecelerateInterpolator::GetInterpolation(float x) const {
  // The default factor gives a plain square, which needs no pow: x = 0.5 yields 0.75.
  if (factor_ == 1.0f) return 1.0f - (1.0f - x) * (1.0f - x);
  return static_cast<float>(1.0 - std::pow(1.0 - x, 2.0 * factor_));
}

}  // namespace Kestrel

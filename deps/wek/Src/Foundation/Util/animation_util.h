// Animation helpers of the export library: ratios clamped to [0, 1] with the
// tolerant comparisons, cubic easing, and rotations interpolated along the
// shorter arc.
#pragma once

#include <array>

namespace wek {

// Four components in the caller's own order (the export renderers' x, y, z, w).
using Quat = std::array<float, 4>;

// One animated view: the interpolated scalars and rotation, and what the
// interpolation leaves alone.
struct AnimationState {
  float fov = 0.0f;
  float distance = 0.0f;
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  int viewMode = 0;  // not interpolated
  float roll = 0.0f;
};

// The ratio within [0, 1]; one below (logged) gives 0, one above (logged) 1.
double syncRatio(double ratio);
// 4 t^3 below one half, 1 - (2 - 2t)^3 / 2 from there; t is not clamped.
double EaseInOutCubic(double t);
// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter
// arc; nearly equal rotations are interpolated linearly.
Quat SlerpQuat(const Quat& q0, const Quat& q1, float t);
// start + (end - start) t for the scalars, SlerpQuat for the rotation; the
// out state's other members are left as they are.
void LerpAnimationState(float t, const AnimationState& start, const AnimationState& end, AnimationState& out);

}  // namespace wek

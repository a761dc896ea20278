#include "Foundation/Util/animation_util.h"

#include <cmath>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

double syncRatio(double ratio) {
  if (less(ratio, 0.0)) {
    LLOG(ERROR) << std::fixed << " force less animation ratio from " << ratio << " to 0.0 ";
    return 0.0;
  }
  if (greate(ratio, 1.0)) {
    LLOG(ERROR) << std::fixed << " force geater animation ratio from " << ratio << " to 1.0 ";
    return 1.0;
  }
  return ratio;
}

double EaseInOutCubic(double t) { return t < 0.5 ? 4.0 * std::pow(t, 3.0) : 1.0 - std::pow(2.0 - 2.0 * t, 3.0) / 2.0; }

Quat SlerpQuat(const Quat& q0, const Quat& q1In, float t) {
  Quat q1 = q1In;
  float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
  if (d < 0.0f) {
    d = -d;
    for (float& c : q1) c = -c;
  }
  Quat out;
  if (d > 0.9999999f) {
    for (int i = 0; i < 4; ++i) out[i] = q0[i] + (q1[i] - q0[i]) * t;
    return out;
  }
  const float theta = std::acos(d);
  const float s = std::sin(theta), a = std::sin((1.0f - t) * theta), b = std::sin(t * theta);
  for (int i = 0; i < 4; ++i) out[i] = (b * q1[i] + a * q0[i]) / s;
  return out;
}

void LerpAnimationState(float t, const AnimationState& start, const AnimationState& end, AnimationState& out) {
  out.fov = start.fov + (end.fov - start.fov) * t;
  out.distance = start.distance + (end.distance - start.distance) * t;
  out.roll = start.roll + (end.roll - start.roll) * t;
  out.rotation = SlerpQuat(start.rotation, end.rotation, t);
}

}  // namespace wek

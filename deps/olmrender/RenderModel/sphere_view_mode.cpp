/*
 * Fills view modes from a preset table or from a caller's values, and unpacks poses and limits
 * from vectors; values are stored as given, with no clamping or order check.
 */
#include "RenderModel/sphere_view_mode.h"

#include "llog/llog.h"

namespace olmrender {

SphereViewMode SphereViewMode::OfType(int32_t type, bool animated) {
  struct Preset {
    float fov, pitch, distance, minFov, maxFov, minDistance, maxDistance;
  };
  // Angles are in radians: 50 and 140 degrees. The normal preset's 1.3089969 is 75 degrees.
  constexpr float k50 = 0.87266463f, k140 = 2.4434609f;
  Preset p{};
  switch (type) {
    case kNormal: p = {1.3089969f, 0.0f, 0.6f, k50, k140, 0.01f, 1.8f}; break;
    // Both distance limits are 0, which pins the view to the centre.
    case kCentered: p = {1.5707964f, 0.0f, 0.0f, k50, k140, 0.0f, 0.0f}; break;
    case kTopDown: p = {2.3911011f, -1.5707964f, 1.0f, k50, 2.6179938f, 0.01f, 1.8f}; break;
    case kOutside: p = {1.3089969f, 0.0f, 1.8f, k50, k140, 0.01f, 1.8f}; break;
    default: CHECK(false) << "Unknown mode: " << type;
  }
  // Yaw, roll and the pitch and yaw limits keep their defaults, so presets leave turning
  // unbounded.
  SphereViewMode mode;
  mode.fov_ = p.fov;
  mode.pitch_ = p.pitch;
  mode.distance_ = p.distance;
  mode.minFov_ = p.minFov;
  mode.maxFov_ = p.maxFov;
  mode.minDistance_ = p.minDistance;
  mode.maxDistance_ = p.maxDistance;
  mode.animated_ = animated;
  mode.type_ = type;
  return mode;
}

SphereViewMode SphereViewMode::Custom(float pitch, float fov, float distance, float minPitch, float minFov,
                                      float minDistance, float maxPitch, float maxFov, float maxDistance,
                                      bool animated) {
  // The type stays kCustom and the yaw limits stay open, as neither is a parameter.
  SphereViewMode mode;
  mode.pitch_ = pitch;
  mode.fov_ = fov;
  mode.distance_ = distance;
  mode.minPitch_ = minPitch;
  mode.minFov_ = minFov;
  mode.minDistance_ = minDistance;
  mode.maxPitch_ = maxPitch;
  mode.maxFov_ = maxFov;
  mode.maxDistance_ = maxDistance;
  mode.animated_ = animated;
  return mode;
}

void SphereViewMode::SetPose(const glm::vec4& p) {
  yaw_ = p.x;
  pitch_ = p.y;
  roll_ = p.z;
  distance_ = p.w;
}

// The component order matches GetAngleLimits and GetRangeLimits, so their results can be passed
// straight back.
void SphereViewMode::SetLimits(const glm::vec4& angles, const glm::vec4& ranges) {
  minPitch_ = angles.x;
  maxPitch_ = angles.y;
  minFov_ = angles.z;
  maxFov_ = angles.w;
  minDistance_ = ranges.x;
  maxDistance_ = ranges.y;
  minYaw_ = ranges.z;
  maxYaw_ = ranges.w;
}

}  // namespace olmrender

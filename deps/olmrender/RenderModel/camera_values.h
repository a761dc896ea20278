// What the sphere cameras draw with, and the refusals of what they cannot:
// an angle or distance that is not a number, a field of view outside
// (0, pi), a frustum of no extent, a distance that leaves the unit sphere
// outside the clip planes, a rotation that is not one. Each of these drew
// black (or a turned-over picture) while the render said it succeeded, so
// the controllers refuse them and keep what they had.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace olmrender {

// fov, aspect, near, far, zoom, horizontal scale, vertical scale.
using CameraProjection = std::array<float, 7>;

// A yaw, pitch or roll: any finite value.
bool IsCameraAngle(float radians);
// A vertical field of view a perspective projects: above 0, below pi.
bool IsViewAngle(float radians);
// A projection with a frustum: a view angle, and the aspect, near plane,
// zoom and scales finite and above 0, the far plane finite beyond the near.
bool IsProjection(const CameraProjection& projection);
// A distance from the centre (finite, not below 0) from which part of the
// unit sphere lies between the near and far planes.
bool IsSphereInView(float distance, float nearPlane, float farPlane);
// A rotation: finite, of unit length within 1e-3.
bool IsRotation(const glm::quat& q);
// A direction: finite and of a length above 0.
bool IsDirection(const glm::vec3& v);
// A turn of the sphere: finite, its upper 3x3 of three columns that keep
// directions apart (a rotation, also a scaled one: the sphere's directions
// are normalised).
bool IsSphereTurn(const glm::mat4& m);
// Each of (lo, hi) a number with lo <= hi; unlimited ends may be infinite.
bool IsRange(float lo, float hi);

// The refusals of one controller. A kind's refusal is logged when it is the
// first since a value of that kind was taken, so a value refused on every
// frame is logged once.
class CameraRefusals {
 public:
  // `subject` names the refusing controller in the log.
  explicit CameraRefusals(const char* subject = "camera controller") : subject_(subject) {}

  enum Kind : uint32_t {
    kYaw,
    kPitch,
    kRoll,
    kDistance,
    kFov,
    kAspect,
    kScale,
    kProjection,
    kRotation,
    kFacing,
    kDirection,
    kFrameOrientation,
    kTrackedAngles,
    kViewMode,
    kLimits,
    kTransform,
    kAnimation,
    kSphereRotation,
  };

  // ok as it is; when false, logs subject + " refuses " + what() +
  // ", keeping what it had" at the kind's first refusal.
  bool Check(Kind kind, bool ok, const std::function<std::string()>& what);

 private:
  const char* subject_;
  uint32_t refused_ = 0;
};

}  // namespace olmrender

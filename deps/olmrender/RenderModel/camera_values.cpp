#include "RenderModel/camera_values.h"

#include <cmath>

#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.14159265358979f;

bool Above0(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

bool IsCameraAngle(float radians) { return std::isfinite(radians); }

bool IsViewAngle(float radians) { return radians > 0.0f && radians < kPi; }

bool IsProjection(const CameraProjection& p) {
  return IsViewAngle(p[0]) && Above0(p[1]) && Above0(p[2]) && std::isfinite(p[3]) && p[3] > p[2] && Above0(p[4]) &&
         Above0(p[5]) && Above0(p[6]);
}

bool IsSphereInView(float distance, float nearPlane, float farPlane) {
  // The sphere's points lie from |distance - 1| to distance + 1 away.
  return std::isfinite(distance) && distance >= 0.0f && nearPlane < distance + 1.0f &&
         std::fabs(distance - 1.0f) < farPlane;
}

bool IsRotation(const glm::quat& q) {
  const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return std::isfinite(norm) && std::fabs(norm - 1.0f) <= 1e-3f;
}

bool IsDirection(const glm::vec3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return std::isfinite(length) && length > 0.0f;
}

bool IsRange(float lo, float hi) { return !std::isnan(lo) && !std::isnan(hi) && lo <= hi; }

bool CameraRefusals::Check(Kind kind, bool ok, const std::function<std::string()>& what) {
  const uint32_t bit = 1u << kind;
  if (ok) {
    refused_ &= ~bit;
    return true;
  }
  if (!(refused_ & bit)) LLOG(ERROR) << "camera controller refuses " << what() << ", keeping what it had";
  refused_ |= bit;
  return false;
}

}  // namespace olmrender

/*
 * Tests camera numbers before they are drawn with and logs the ones turned down. The tests depend
 * on their arguments alone; CameraRefusals holds the only state, one bit per kind of value. Check
 * hands a test's verdict back unchanged, so a caller can take the new value only when it returns
 * true.
 */
#include "RenderModel/camera_values.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.14159265358979f;

bool Above0(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

bool IsCameraAngle(float radians) { return std::isfinite(radians); }

// NaN fails both comparisons and infinity the second, so no separate finite test is needed.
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

bool IsSphereTurn(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  const glm::mat3 t(m);
  // Dividing out the column lengths makes the test independent of scale: a uniform scale of 2
  // gives a determinant of 8 against lengths of 8, the same ratio as a plain rotation.
  const float lengths = glm::length(t[0]) * glm::length(t[1]) * glm::length(t[2]);
  // The volume the columns span against the most they could: near 0 they
  // fold the sphere onto a plane or a line.
  return std::isfinite(lengths) && lengths > 0.0f && std::fabs(glm::determinant(t)) > 1e-3f * lengths;
}

bool IsRange(float lo, float hi) { return !std::isnan(lo) && !std::isnan(hi) && lo <= hi; }

bool CameraRefusals::Check(Kind kind, bool ok, const std::function<std::string()>& what) {
  // One bit per kind in a 32-bit word, so Kind can hold at most 32 entries.
  const uint32_t bit = 1u << kind;
  if (ok) {
    refused_ &= ~bit;
    return true;
  }
  // The text is built only when it is logged, so repeated refusals and accepted values never call
  // what().
  if (!(refused_ & bit)) LLOG(ERROR) << subject_ << " refuses " << what() << ", keeping what it had";
  refused_ |= bit;
  return false;
}

}  // namespace olmrender

/*
 * Converts between view points and unit sphere points, one function for each direction. Both put
 * the sphere at the world origin and take the same camera description. The results are written
 * through the last argument, and the return value tells whether they count.
 */
#include "Util/sphere_view_point.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "Engine/Base/FovCamera.h"

namespace olmrender {

bool ViewPointToUnitSphere(const glm::vec2& viewPoint, const glm::mat4& cameraWorld, float fov, float aspect,
                           glm::vec3& hit) {
  const glm::vec4 q((viewPoint.x - 0.5f) * aspect, 0.5f - viewPoint.y, -0.5f / std::tan(fov / 2.0f), 1.0f);
  const glm::vec3 p(cameraWorld * q);
  const glm::vec3 c(cameraWorld[3]);
  const glm::vec3 d = glm::normalize(p - c);
  // tc is the distance along the ray to its closest approach to the origin, and m is how far from
  // the origin that is.
  const float tc = glm::dot(-c, d);
  const float m = glm::length(c + tc * d);
  const float r = glm::length(c);
  if (tc < 0.0f) {
    if (r > 1.0f) return false;
    if (r == 1.0f) {
      hit = c;
      return true;
    }
  } else if (m > 1.0f) {
    return false;
  }
  // Adding half the chord picks the far crossing: from (0, 0, 3) looking along -z, tc 3 plus 1
  // gives (0, 0, -1).
  const glm::vec3 point = c + (tc + std::sqrt(1.0f - m * m)) * d;
  // A view point, camera or projection that is not all numbers meets nothing.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  hit = point;
  return true;
}

bool UnitSphereToViewPoint(const glm::vec3& point, const glm::mat4& cameraWorld, float fov, float aspect,
                           glm::vec2& viewPoint) {
  Kestrel::PerspectiveCamera camera(fov, aspect, 0.01f, 2000.0f, "", glm::vec3(0, 1, 0));
  const glm::vec4 clip = camera.GetProjectionMatrix() * glm::inverse(cameraWorld) * glm::vec4(point, 1.0f);
  const float depth = clip.z / clip.w;
  // Written as a negated range so that a NaN depth is refused too.
  if (!(depth >= 0.0f && depth <= 1.0f)) return false;
  viewPoint = glm::vec2((clip.x / clip.w + 1.0f) * 0.5f, (1.0f - clip.y / clip.w) * 0.5f);
  return viewPoint.x >= 0.0f && viewPoint.x <= 1.0f && viewPoint.y >= 0.0f && viewPoint.y <= 1.0f;
}

}  // namespace olmrender

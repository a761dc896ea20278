/*
 * Turns a projection-style matrix into six normalised planes and tests points and spheres against
 * them. The planes lie in the space the matrix maps from, so callers must pass points in that
 * space.
 */
#include "Engine/Base/Plane.h"

#include <cmath>

#include "Core/Assertion.h"

namespace Kestrel {

template <>
void PlaneT<float>::Set(float a, float b, float c, float d) {
  // Dividing by the length makes Distance a true distance, which the sphere test compares with a
  // radius: (0, 0, 2, 6) becomes normal (0, 0, 1) and constant 3.
  const float length = std::sqrt(a * a + b * b + c * c);
  o_assert_msg(length != 0, "plane set, invalid parameters");
  const float inv = 1 / length;
  normal = glm::vec3(a, b, c) * inv;
  constant = d / length;
}

Frustum::Frustum(const glm::mat4& m) {
  // GLM indexes by column first, so a row takes one element from each column.
  const auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  const glm::vec4 combos[6] = {r3 + r2, r3 - r2, r3 + r0, r3 - r0, r3 - r1, r3 + r1};
  // The w part is negated because Distance subtracts the constant. With an identity matrix the
  // first plane gives z + 1, which is 0 at z = -1.
  for (int i = 0; i < 6; ++i) planes[i].Set(combos[i].x, combos[i].y, combos[i].z, -combos[i].w);
}

bool Frustum::IsPointInside(const glm::vec3& p) const {
  for (const Plane& plane : planes)
    if (plane.Distance(p) < 0) return false;
  return true;
}

// May accept a sphere just outside a corner, since each plane is tested on its own; it does not
// reject one that touches the volume.
bool Frustum::IntersectsSphere(const glm::vec3& centre, float radius) const {
  for (const Plane& plane : planes)
    if (plane.Distance(centre) < -radius) return false;
  return true;
}

}  // namespace Kestrel

// A plane in normal-and-constant form and the six planes of a view frustum
// (near, far, left, right, top, bottom; normals point inwards).
#pragma once

#include <glm/glm.hpp>

namespace Kestrel {

template <typename T>
class PlaneT {
 public:
  void Set(T a, T b, T c, T d);
  T Distance(const glm::vec<3, T>& p) const { return glm::dot(normal, p) - constant; }

  glm::vec<3, T> normal{0, 0, 1};
  T constant = 0;
};

using Plane = PlaneT<float>;

class Frustum {
 public:
  explicit Frustum(const glm::mat4& m);
  bool IsPointInside(const glm::vec3& p) const;
  bool IntersectsSphere(const glm::vec3& centre, float radius) const;
  const Plane& GetPlane(int index) const { return planes[index]; }

 private:
  Plane planes[6];
};

}  // namespace Kestrel

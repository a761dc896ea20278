// A unit ico-sphere: the icosahedron with a vertex at (0, -1, 0), each
// triangle split into four `subdivisions` times with the new vertices pushed
// onto the sphere. 10 * 4^n + 2 vertices, 20 * 4^n triangles, every one
// counter-clockwise seen from outside.
#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "RenderObject/Fisheye/SphereCulling.h"
#include "awl/buffer_ref.h"

namespace olmrender {

struct IcoSphere {
  std::vector<glm::vec3> vertices;
  std::vector<SphereTriangle> triangles;

  static IcoSphere Make(int subdivisions);
  // The ico-sphere the program keeps for a level, in the binary mesh
  // format: level 0 subdivided three times (642 vertices), any other level
  // four times (2562 vertices). Made once per process.
  static awl::ReadOnlyBufferRef StoredMesh(int level);
};

}  // namespace olmrender

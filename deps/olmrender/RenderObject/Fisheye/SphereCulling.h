// What the dynamic-vertex sphere objects share: their mesh, and each frame
// the projection parameters of the pass's camera (to tell when a redraw
// needs no update), the culling frustum, and the triangles that survive it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <glm/vec2.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Engine/Base/FovCamera.h"
#include "Gfx/Setup/VertexLayout.h"
#include "Resource/Id.h"

namespace Kestrel {
class Gfx;
}

namespace olmrender {

using SphereTriangle = std::array<uint16_t, 3>;

// Field of view, aspect ratio, far, near, zoom.
struct PerspectiveProjection {
  std::array<float, 5> values{0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
  static PerspectiveProjection Of(const Kestrel::PerspectiveCamera& camera);
  // Every value within 1e-6.
  bool SameAs(const PerspectiveProjection& other) const;
};

// The view and projection a sphere's vertices were last updated for.
class CulledView {
 public:
  // True when both are those kept; else keeps the new ones and returns false.
  bool Unchanged(const glm::mat4& modelView, const Kestrel::PerspectiveCamera& camera);

 private:
  glm::mat4 view_{1.0f};
  PerspectiveProjection projection_;
};

// The sphere mesh in `layout`: each position and its coordinates in every
// lens of `lensCoords` (lens i as texture coordinate i), and the triangles as
// 16-bit stream indices (rewritten by the visible ones on each update).
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphereMesh(const Kestrel::VertexLayout& layout,
                                                          const std::vector<glm::vec3>& positions,
                                                          const std::vector<const std::vector<glm::vec2>*>& lensCoords,
                                                          const std::vector<SphereTriangle>& triangles);
// That mesh as a resource of gfx.
Kestrel::Id CreateSphereMesh(Kestrel::Gfx& gfx, const Kestrel::VertexLayout& layout,
                             const std::vector<glm::vec3>& positions,
                             const std::vector<const std::vector<glm::vec2>*>& lensCoords,
                             const std::vector<SphereTriangle>& triangles);

// The projection of a copy of the camera whose field of view is wider by
// extraFov radians.
glm::mat4 CullingProjection(const Kestrel::PerspectiveCamera& camera, float extraFov);

// The triangles to draw, as indices in their own order: all of them when
// culling is off, else those with at least one vertex inside the frustum of
// `clip` or less than `margin` outside it.
std::vector<uint16_t> VisibleIndices(const std::vector<SphereTriangle>& triangles,
                                     const std::vector<glm::vec3>& positions, const glm::mat4& clip, bool culling,
                                     float margin);

}  // namespace olmrender

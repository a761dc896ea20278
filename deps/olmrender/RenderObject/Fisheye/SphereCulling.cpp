/*
 * Builds the sphere mesh and picks the triangles worth drawing for a view. CulledView tells
 * whether the view has changed since the last update, CullingProjection supplies a widened
 * projection for the clip matrix, and VisibleIndices filters the triangles against it. The
 * triangles index the same position array that the mesh was built from, so that order must not
 * change between building and culling.
 */
#include "RenderObject/Fisheye/SphereCulling.h"

#include <cmath>
#include <cstring>

#include "Assets/Gfx/MeshBuilder.h"
#include "Assets/Gfx/VertexWriter.h"
#include "Engine/Base/Plane.h"
#include "Gfx/Gfx.h"

namespace olmrender {

PerspectiveProjection PerspectiveProjection::Of(const Kestrel::PerspectiveCamera& camera) {
  return {{camera.GetFov(), camera.GetAspect(), camera.GetFar(), camera.GetNear(), camera.GetZoom()}};
}

bool PerspectiveProjection::SameAs(const PerspectiveProjection& other) const {
  // The tolerance is absolute. Near 100, neighbouring floats are about 7.6e-6 apart, so there any
  // change at all counts as different.
  for (size_t i = 0; i < values.size(); ++i)
    if (std::fabs(values[i] - other.values[i]) > 1e-6f) return false;
  return true;
}

bool CulledView::Unchanged(const glm::mat4& modelView, const Kestrel::PerspectiveCamera& camera) {
  const PerspectiveProjection projection = PerspectiveProjection::Of(camera);
  // The view must match exactly. On a match the kept projection is not refreshed, so small drifts
  // add up against the last update instead of slipping through one by one.
  if (modelView == view_ && projection.SameAs(projection_)) return true;
  // The new view is stored before the caller has updated anything, so a second call with the same
  // camera returns true; the update has to follow the first false.
  view_ = modelView;
  projection_ = projection;
  return false;
}

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphereMesh(const Kestrel::VertexLayout& layout,
                                                          const std::vector<glm::vec3>& positions,
                                                          const std::vector<const std::vector<glm::vec2>*>& lensCoords,
                                                          const std::vector<SphereTriangle>& triangles) {
  Kestrel::MeshBuilder mb;
  mb.Layout = layout;
  mb.NumVertices = static_cast<uint32_t>(positions.size());
  // Room for every triangle, the most VisibleIndices can return, so a later rewrite of the indices
  // fits.
  mb.NumIndices = static_cast<int32_t>(triangles.size() * 3);
  mb.IndicesType = Kestrel::IndexType::Index16;
  mb.IndexUsage = Kestrel::Usage::Stream;
  mb.PrimitiveGroups.Add(Kestrel::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
  // Each attribute at its component's place in the layout, in its format.
  const int32_t stride = layout.ByteSize();
  const int32_t positionIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  std::vector<int32_t> coordIndices;
  for (size_t lens = 0; lens < lensCoords.size(); ++lens) {
    // Counting up from TexCoord0 relies on the texture coordinate codes being consecutive: lens 1
    // becomes TexCoord0 + 1.
    coordIndices.push_back(layout.ComponentIndexByVertexAttr(
        static_cast<Kestrel::VertexAttr::Code>(Kestrel::VertexAttr::TexCoord0 + static_cast<int>(lens))));
  }
  const auto formatOf = [&layout](int32_t index) {
    return static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(index).Format);
  };
  uint8_t* vertex = mb.VertexPointer();
  for (size_t k = 0; k < positions.size(); ++k, vertex += stride) {
    if (positionIndex >= 0) {
      Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(positionIndex), formatOf(positionIndex),
                                   positions[k].x, positions[k].y, positions[k].z);
    }
    for (size_t lens = 0; lens < lensCoords.size(); ++lens) {
      const int32_t index = coordIndices[lens];
      // A negative index means the layout lacks that coordinate, so a layout with a single texture
      // coordinate simply drops the second lens.
      if (index < 0) continue;
      // Every lens needs at least as many coordinates as there are positions, because k runs over
      // the positions.
      Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(index), formatOf(index),
                                   (*lensCoords[lens])[k].x, (*lensCoords[lens])[k].y);
    }
  }
  // A triangle is three packed 16-bit values, the same form as the index buffer, so 1280 triangles
  // copy as 7680 bytes.
  std::memcpy(mb.IndexPointer(), triangles.data(), triangles.size() * sizeof(SphereTriangle));
  return mb.Build();
}

Kestrel::Id CreateSphereMesh(Kestrel::Gfx& gfx, const Kestrel::VertexLayout& layout,
                             const std::vector<glm::vec3>& positions,
                             const std::vector<const std::vector<glm::vec2>*>& lensCoords,
                             const std::vector<SphereTriangle>& triangles) {
  auto mesh = BuildSphereMesh(layout, positions, lensCoords, triangles);
  return gfx.CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

glm::mat4 CullingProjection(const Kestrel::PerspectiveCamera& camera, float extraFov) {
  Kestrel::PerspectiveCamera copy(camera.GetFov(), camera.GetAspect(), "PerspectiveCamera", glm::vec3(0, 1, 0));
  camera.CopyProjectionTo(copy);
  // Set after the copy, so that the widened angle is the one the matrix uses; the caller's camera
  // is left alone.
  copy.SetFov(camera.GetFov() + extraFov);
  return copy.GetProjectionMatrix();
}

std::vector<uint16_t> VisibleIndices(const std::vector<SphereTriangle>& triangles,
                                     const std::vector<glm::vec3>& positions, const glm::mat4& clip, bool culling,
                                     float margin) {
  std::vector<uint16_t> visible;
  visible.reserve(triangles.size() * 3);
  // The planes come from the clip matrix, so the positions must be in the space it transforms
  // from.
  const Kestrel::Frustum frustum(clip);
  // A point within `margin` outside every plane is the centre of a sphere of
  // that radius that touches the frustum.
  const auto inside = [&frustum, margin](const glm::vec3& p) {
    return margin > 0 ? frustum.IntersectsSphere(p, margin) : frustum.IsPointInside(p);
  };
  for (const SphereTriangle& t : triangles) {
    // Only corners are tested, so the margin or a wider projection has to cover triangles that
    // cross the frustum without a corner in it.
    const bool dropped = culling && !inside(positions[t[0]]) && !inside(positions[t[1]]) && !inside(positions[t[2]]);
    if (!dropped) visible.insert(visible.end(), t.begin(), t.end());
  }
  return visible;
}

}  // namespace olmrender

// Ready-to-upload meshes of the render objects: the grid plane and the
// sphere patch of the stickers.
#pragma once

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Gfx/Setup/VertexLayout.h"

namespace olmrender {

// A cols x rows grid spanning -1..1 in x and y at z = 0; vertex k = column +
// (cols + 1) * row; texture coordinate 0 (when the layout has it) is
// `texTransform` applied to (column / cols, row / rows, 1); 16-bit indices,
// two triangles per cell, one primitive group.
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildPlane(int cols, int rows, const Kestrel::VertexLayout& layout,
                                                     const glm::mat3& texTransform = glm::mat3(1.0f));

// A patch of the radius-r sphere facing -y before `model`, spanning `hSpan`
// radians across (x) and `vSpan` up and down (z) in cols x rows cells;
// texture coordinate 0 is (column / cols, row / rows). The spans must stay
// within the hemisphere.
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphereCap(float radius, float hSpan, float vSpan, int cols, int rows,
                                                         const Kestrel::VertexLayout& layout, const glm::mat4& model);

}  // namespace olmrender

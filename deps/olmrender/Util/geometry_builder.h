// Ready-to-upload meshes of the render objects: the grid plane.
#pragma once

#include <glm/mat3x3.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Gfx/Setup/VertexLayout.h"

namespace olmrender {

// A cols x rows grid spanning -1..1 in x and y at z = 0; vertex k = column +
// (cols + 1) * row; texture coordinate 0 (when the layout has it) is
// `texTransform` applied to (column / cols, row / rows, 1); 16-bit indices,
// two triangles per cell, one primitive group.
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildPlane(int cols, int rows, const Kestrel::VertexLayout& layout,
                                                     const glm::mat3& texTransform = glm::mat3(1.0f));

}  // namespace olmrender

// The textured sphere (or half sphere) on which equirectangular pictures are
// drawn.
#pragma once

#include <glm/mat4x4.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Gfx/Setup/VertexLayout.h"
#include "Source/image_layout.h"

namespace olmrender {

// (slices + 1) x (stacks + 1) vertices numbered row by row from the +y pole;
// row i is colatitude i * pi / stacks, column j longitude j * 2pi / slices
// from +z (half sphere, halfSphere == 1: pi / 2 + j * pi / slices, the -z
// side). Positions are `transform` applied to the radius-r point; texture
// coordinate 0 (when the layout has it) is the layout's texture transform of
// (j / slices, i / stacks). Indices are 16-bit, or 32-bit when the mesh has
// more than 65,536 vertices; zero slices or stacks, or a mesh past a gigabyte
// of vertex or index bytes, give an empty setup (no vertices).
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphere(float radius, unsigned slices, unsigned stacks,
                                                      const Kestrel::VertexLayout& layout, int halfSphere,
                                                      ImageLayout imageLayout, const glm::mat4& transform);

}  // namespace olmrender

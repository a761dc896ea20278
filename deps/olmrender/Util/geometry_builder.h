// Ready-to-upload meshes of the render objects: the grid plane, the sphere
// patch of the stickers, and spheres whose texture coordinates sample one or
// two fisheye lens images directly.
#pragma once

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Gfx/Setup/VertexLayout.h"
#include "RenderModel/fisheye_model.h"
#include "Source/image_layout.h"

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

// A radius-r sphere of `stacks` rings from +y down and `slices` columns
// round; vertex k = column + (slices + 1) * ring, positions `model` applied to
// the ring's direction. Texture coordinate 0 samples lens 0 of `lenses` and
// texture coordinate 1 lens 1 (turned half a turn about its axis), each
// placed in the frame by the layout. Each ring closes on its column 0, so its
// last column is written but never indexed. A layout without both texture
// coordinates is an engine assertion; a model of fewer than two lenses
// throws std::out_of_range.
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildDoubleFisheyeSphere(float radius, int slices, int stacks,
                                                                   const Kestrel::VertexLayout& layout,
                                                                   const FisheyeModel& lenses,
                                                                   const glm::mat4& model, ImageLayout imageLayout);

// The same sphere for one lens: positions untransformed, `model` turning the
// directions the lens sees; texture coordinate 0 samples the lens image.
Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSingleFisheyeSphere(float radius, int slices, int stacks,
                                                                   const Kestrel::VertexLayout& layout,
                                                                   const FisheyeImageModel& lens,
                                                                   const glm::mat4& model);

}  // namespace olmrender

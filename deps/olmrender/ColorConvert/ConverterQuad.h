// The full-screen quad every converter draws: four vertices of position
// (x, y) and texture coordinate (u, v), one triangle-strip group.
#pragma once

#include <array>

#include "Gfx/Gfx.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Resource/Id.h"

namespace olmrender {
namespace converter_quad {

using Vertices = std::array<float, 16>;

// (-1, -1 | 0, 0), (-1, 1 | 0, 1), (1, -1 | 1, 0), (1, 1 | 1, 1), the
// texture coordinates scaled by (u, v).
Vertices MakeVertices(float u = 1.0f, float v = 1.0f);

struct Resources {
  Kestrel::Id mesh;
  Kestrel::Id pipeline;
};

// The quad mesh from the vertex data built once per process.
Kestrel::Id CreateMesh(Kestrel::Gfx& gfx, Kestrel::Usage::Code vertexUsage);
// The program's shader and a pipeline drawing the quad as triangle strips
// without a depth attachment.
Kestrel::Id CreatePipeline(Kestrel::Gfx& gfx, const Kestrel::ShaderSetup& program);
// Both of the above.
Resources Create(Kestrel::Gfx& gfx, const Kestrel::ShaderSetup& program, Kestrel::Usage::Code vertexUsage);

// Binds the draw state, uploads the program's two blocks (vertex, fragment)
// and draws the quad once.
template <class Program>
void Draw(Kestrel::Gfx& gfx, const Kestrel::DrawState& drawState, const float* vsBlock, const float* fsBlock) {
  gfx.ApplyDrawState(drawState);
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, Program::VSParam::LayoutHash, vsBlock,
                        Program::VSParam::ByteSize);
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, Program::FSParam::LayoutHash, fsBlock,
                        Program::FSParam::ByteSize);
  gfx.Draw(0, 1);
}

}  // namespace converter_quad
}  // namespace olmrender

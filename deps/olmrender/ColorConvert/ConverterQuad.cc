/*
 * Builds the GPU objects behind a converter's draw. The mesh and the pipeline both take their
 * layout from QuadLayout, so the stored vertices and the pipeline's view of them stay in step.
 * Converters call Create from CreateResources and keep the two ids in the DrawState that Draw
 * binds.
 */
#include "ColorConvert/ConverterQuad.h"

namespace olmrender {
namespace converter_quad {

// Lower left, upper left, lower right, upper right: as a strip, two triangles that cover clip
// space. MakeVertices(1280, 720) ends with the corner 1, 1, 1280, 720.
Vertices MakeVertices(float u, float v) {
  return {-1.0f, -1.0f, 0.0f, 0.0f,  //
          -1.0f, 1.0f,  0.0f, v,     //
          1.0f,  -1.0f, u,    0.0f,  //
          1.0f,  1.0f,  u,    v};
}

namespace {

// Must match the four floats per vertex that MakeVertices writes.
const Kestrel::VertexLayout& QuadLayout() {
  static const Kestrel::VertexLayout layout = [] {
    Kestrel::VertexLayout l;
    l.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float2);
    l.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

}  // namespace

Kestrel::Id CreateMesh(Kestrel::Gfx& gfx, Kestrel::Usage::Code vertexUsage) {
  static const Vertices kQuad = MakeVertices();
  // The vertex usage has to allow later writes if the caller means to call UpdateVertices on this
  // mesh.
  Kestrel::MeshSetup meshSetup = Kestrel::MeshSetup::FromData(vertexUsage, Kestrel::Usage::Immutable);
  meshSetup.Layout = QuadLayout();
  meshSetup.NumVertices = 4;
  meshSetup.AddPrimitiveGroup(Kestrel::PrimitiveGroup(0, 4));
  return gfx.CreateMeshResource(meshSetup, kQuad.data(), static_cast<int32_t>(sizeof(kQuad)));
}

Kestrel::Id CreatePipeline(Kestrel::Gfx& gfx, const Kestrel::ShaderSetup& program) {
  // The program's locator is shared: converters of one kind compile it once,
  // and the engine keeps it past any one converter's label.
  const Kestrel::Id shader = gfx.CreateShaderResource(program);
  Kestrel::PipelineSetup pipelineSetup = Kestrel::PipelineSetup::FromLayoutAndShader(QuadLayout(), shader);
  pipelineSetup.PrimType = Kestrel::PrimitiveType::TriangleStrip;
  pipelineSetup.BlendState.DepthFormat = Kestrel::PixelFormat::InvalidPixelFormat;
  return gfx.CreatePipelineResource(pipelineSetup);
}

Resources Create(Kestrel::Gfx& gfx, const Kestrel::ShaderSetup& program, Kestrel::Usage::Code vertexUsage) {
  Resources r;
  r.mesh = CreateMesh(gfx, vertexUsage);
  r.pipeline = CreatePipeline(gfx, program);
  return r;
}

}  // namespace converter_quad
}  // namespace olmrender

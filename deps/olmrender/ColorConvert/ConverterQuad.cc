#include "ColorConvert/ConverterQuad.h"

namespace olmrender {
namespace converter_quad {

Vertices MakeVertices(float u, float v) {
  return {-1.0f, -1.0f, 0.0f, 0.0f,  //
          -1.0f, 1.0f,  0.0f, v,     //
          1.0f,  -1.0f, u,    0.0f,  //
          1.0f,  1.0f,  u,    v};
}

Resources Create(Kestrel::Gfx& gfx, const Kestrel::ShaderSetup& program, Kestrel::Usage::Code vertexUsage) {
  Kestrel::MeshSetup meshSetup = Kestrel::MeshSetup::FromData(vertexUsage, Kestrel::Usage::Immutable);
  meshSetup.Layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float2);
  meshSetup.Layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  meshSetup.NumVertices = 4;
  meshSetup.AddPrimitiveGroup(Kestrel::PrimitiveGroup(0, 4));
  const Vertices vertices = MakeVertices();
  Resources r;
  r.mesh = gfx.CreateMeshResource(meshSetup, vertices.data(), static_cast<int32_t>(sizeof(vertices)));

  // The program's locator is shared: converters of one kind compile it once,
  // and the engine keeps it past any one converter's label.
  const Kestrel::Id shader = gfx.CreateShaderResource(program);

  Kestrel::PipelineSetup pipelineSetup = Kestrel::PipelineSetup::FromLayoutAndShader(meshSetup.Layout, shader);
  pipelineSetup.PrimType = Kestrel::PrimitiveType::TriangleStrip;
  pipelineSetup.BlendState.DepthFormat = Kestrel::PixelFormat::InvalidPixelFormat;
  r.pipeline = gfx.CreatePipelineResource(pipelineSetup);
  return r;
}

}  // namespace converter_quad
}  // namespace olmrender

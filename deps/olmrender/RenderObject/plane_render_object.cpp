#include "RenderObject/plane_render_object.h"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Base/MediaTexture.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "Source/texture_transform.h"
#include "Util/geometry_builder.h"

namespace olmrender {

namespace program = graphics_program;

PlaneRenderObject::PlaneRenderObject(float width, float height, uint8_t frameLayout, const std::string& name)
    : TextureRenderObject(name), planeWidth_(width), planeHeight_(height), frameLayout_(frameLayout) {}

PlaneRenderObject::~PlaneRenderObject() = default;

std::map<std::string, Kestrel::ShaderSetup> PlaneRenderObject::ShaderSetups() {
  return {{"RGB", program::NormalProgram()}, {"NV12", program::NormalProgramNV12()}, {"YUV", program::NormalProgramYUV()}};
}

std::map<std::string, Kestrel::ShaderSetup> PlaneRenderObject::SingleTexelShaderSetups() {
  const auto single = program::Sampling::SingleTexel;
  return {{"RGB", program::NormalProgram(single)},
          {"NV12", program::NormalProgramNV12(single)},
          {"YUV", program::NormalProgramYUV(single)}};
}

int32_t PlaneRenderObject::InitRenderResource() {
  const TextureTransform t = MakeTextureTransformByOrientation(ImageLayout(frameLayout_));
  glm::mat3 transform;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) transform[c][r] = t(r, c);
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto mesh = BuildPlane(1, 1, layout, transform);
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());

  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(mesh.Setup.Layout, Kestrel::Id());
  ps.BlendState.BlendEnabled = true;
  ps.BlendState.SrcFactorRGB = ps.BlendState.SrcFactorAlpha = Kestrel::BlendFactor::SrcAlpha;
  ps.BlendState.DstFactorRGB = ps.BlendState.DstFactorAlpha = Kestrel::BlendFactor::OneMinusSrcAlpha;
  ps.BlendState.OpRGB = ps.BlendState.OpAlpha = Kestrel::BlendOperation::Add;
  ps.BlendState.ColorWriteMask = Kestrel::PixelChannel::RGBA;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  ps.DepthStencilState.DepthCmpFunc = Kestrel::CompareFunc::LessEqual;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.DepthStencilState.StencilEnabled = false;
  ps.RasterizerState.SampleCount = gfx().GfxSetup().SampleCount;
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  SetupPipelineGroup(ps);
  fsParam_[0] = depthOutput_;
  return 0;
}

void PlaneRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  vsParam_ = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  gfx().ApplyDrawState(drawState_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam64.hash, glm::value_ptr(vsParam_),
                          program::kVSParam64.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, program::kFSParam.hash, fsParam_.data(),
                          program::kFSParam.byteSize);
}

void PlaneRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  if (!mediaTexture) return;
  const glm::mat4 colour = mediaTexture->GetTextureMatrix();
  const auto box = GetFilteringBoxSize(mediaTexture->GetWidth(), mediaTexture->GetHeight());
  const glm::mat4 coords = TextureCoordMatrix();
  std::memcpy(texFormatParam_.data(), glm::value_ptr(coords), 64);
  std::memcpy(texFormatParam_.data() + 16, glm::value_ptr(colour), 64);
  texFormatParam_[32] = mediaTexture->GetChromaOffset();
  texFormatParam_[34] = box.first;
  texFormatParam_[35] = box.second;
  texFormatParam_[36] = static_cast<float>(mediaTexture->GetWidth());
  texFormatParam_[37] = static_cast<float>(mediaTexture->GetHeight());
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program::kTexFormatParam.hash, texFormatParam_.data(),
                          program::kTexFormatParam.byteSize);
}

}  // namespace olmrender

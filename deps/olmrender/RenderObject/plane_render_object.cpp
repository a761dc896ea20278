/*
 * Builds the mesh and pipelines of a textured quad and feeds them their uniform blocks.
 * InitRenderResource has to run before a draw, since it puts the mesh into the draw state that
 * ApplyRenderState applies. Fragment slot 0 takes the frame's sampling data from
 * UpdateTextureUniforms, slot 1 the object's own parameters. The two free functions work on any
 * TextureRenderObject, so other plane objects can share the same quad and block layout.
 */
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

// Uses the same three keys as ShaderSetups, so either map can serve a given texture format.
std::map<std::string, Kestrel::ShaderSetup> PlaneRenderObject::SingleTexelShaderSetups() {
  const auto single = program::Sampling::SingleTexel;
  return {{"RGB", program::NormalProgram(single)},
          {"NV12", program::NormalProgramNV12(single)},
          {"YUV", program::NormalProgramYUV(single)}};
}

Kestrel::Id InitPlaneResources(TextureRenderObject& object, uint8_t frameLayout) {
  const TextureTransform t = MakeTextureTransformByOrientation(ImageLayout(frameLayout));
  glm::mat3 transform;
  // The transform is read by row and column while glm indexes the column first, so the indices
  // swap: t(0, 2) lands in transform[2][0].
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) transform[c][r] = t(r, c);
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto mesh = BuildPlane(1, 1, layout, transform);
  Kestrel::Gfx& gfx = *object.Context()->gfx();
  const Kestrel::Id meshId = gfx.CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());

  // The shader id is left empty because this setup is a template, from which SetupPipelineGroup
  // makes the pipelines of the object's programs.
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(mesh.Setup.Layout, Kestrel::Id());
  ps.BlendState.BlendEnabled = true;
  // Alpha uses the same factors as colour: a source alpha of 0.5 over an opaque target leaves 0.5
  // * 0.5 + 1 * 0.5 = 0.75.
  ps.BlendState.SrcFactorRGB = ps.BlendState.SrcFactorAlpha = Kestrel::BlendFactor::SrcAlpha;
  ps.BlendState.DstFactorRGB = ps.BlendState.DstFactorAlpha = Kestrel::BlendFactor::OneMinusSrcAlpha;
  ps.BlendState.OpRGB = ps.BlendState.OpAlpha = Kestrel::BlendOperation::Add;
  ps.BlendState.ColorWriteMask = Kestrel::PixelChannel::RGBA;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  // Equal depth passes, so a plane drawn later at the same depth still covers the earlier one.
  ps.DepthStencilState.DepthCmpFunc = Kestrel::CompareFunc::LessEqual;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.DepthStencilState.StencilEnabled = false;
  ps.RasterizerState.SampleCount = gfx.GfxSetup().SampleCount;
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  object.SetupPipelineGroup(ps);
  return meshId;
}

// Floats 0 to 15 hold the sampling matrix, 16 to 31 the colour matrix, 32 the chroma offset, 34
// and 35 the box, 36 and 37 the image size. Floats 33, 38 and 39 are not written and keep the
// caller's values.
void ApplyTexFormatParam(TextureRenderObject& object, MediaTexture* mediaTexture, float* block) {
  if (!mediaTexture) return;
  const glm::mat4 coords = object.TextureCoordMatrix();
  std::memcpy(block, glm::value_ptr(coords), 64);
  const glm::mat4 colour = mediaTexture->GetTextureMatrix();
  std::memcpy(block + 16, glm::value_ptr(colour), 64);
  block[32] = mediaTexture->GetChromaOffset();
  const auto box = object.GetFilteringBoxSize(mediaTexture->GetWidth(), mediaTexture->GetHeight());
  block[34] = box.first;
  block[35] = box.second;
  block[36] = static_cast<float>(mediaTexture->GetWidth());
  block[37] = static_cast<float>(mediaTexture->GetHeight());
  object.Context()->gfx()->ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program::kTexFormatParam.hash, block,
                                             program::kTexFormatParam.byteSize);
}

int32_t PlaneRenderObject::InitRenderResource() {
  drawState_.Mesh[0] = InitPlaneResources(*this, frameLayout_);
  // Copied once, here: a later change of depthOutput_ has no effect unless fsParam_[0] is written
  // too.
  fsParam_[0] = depthOutput_;
  return 0;
}

void PlaneRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  // Applied from right to left: model to world, world to camera, camera to clip space.
  vsParam_ = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  gfx().ApplyDrawState(drawState_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam64.hash, glm::value_ptr(vsParam_),
                          program::kVSParam64.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, program::kFSParam.hash, fsParam_.data(),
                          program::kFSParam.byteSize);
}

void PlaneRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  ApplyTexFormatParam(*this, mediaTexture, texFormatParam_.data());
}

}  // namespace olmrender

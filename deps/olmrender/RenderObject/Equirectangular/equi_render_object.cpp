/*
 * Picks and prepares the object that draws an equirectangular frame, and keeps what the sphere and
 * the two planes share. CreateObject copies the model type's settings into one parameter record
 * and builds the subclass from it; the subclass later makes its mesh from that record and its
 * pipeline setup through PipelineFor. UpdateTextureUniforms refills texFormatParam_ from the
 * current texture and uploads it as fragment block 0, while the subclasses put their own fragment
 * block at 1.
 */
#include "RenderObject/Equirectangular/equi_render_object.h"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Base/MediaTexture.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "RenderModel/render_model_type.h"
#include "RenderObject/Equirectangular/equi_plane_render_object.h"
#include "RenderObject/Equirectangular/equi_sphere_render_object.h"
#include "RenderObject/Equirectangular/mercator_plane_render_object.h"
#include "Util/geometry_builder.h"
#include "llog/llog.h"

namespace olmrender {

EquiRenderObject::EquiRenderObject(const EquiObjectParams& params, const std::string& name)
    : SphericalRenderObject(name), params_(params) {
  // Floats 0 to 15 hold the texture matrix and 16 to 31 the colour matrix, 64 bytes each. Both
  // start as the identity; the eight floats after them start at zero.
  const glm::mat4 identity(1.0f);
  std::memcpy(texFormatParam_.data(), glm::value_ptr(identity), 64);
  std::memcpy(texFormatParam_.data() + 16, glm::value_ptr(identity), 64);
}

EquiRenderObject::~EquiRenderObject() = default;

std::unique_ptr<EquiRenderObject> EquiRenderObject::CreateObject(const RenderModelType& type, int streamIndex) {
  EquiObjectParams params;
  params.radius = 1.0f;
  params.slice = static_cast<int32_t>(type.GetSphereSlices());
  params.stack = type.GetSphereStacks();
  params.imageLayout = streamIndex == 1 ? type.GetSecStreamImageLayout() : type.GetImageLayout();
  params.inputEquiType = type.GetInputEquiType();
  params.maxVerticalAngle = type.GetMaxVerticalAngle();

  std::unique_ptr<EquiRenderObject> object;
  switch (type.GetType()) {
    case RenderModelType::SPHERE_EQUIRECTANGULAR:
      object = std::make_unique<EquiSphereRenderObject>(params, "EquiSphereRenderObject");
      break;
    case RenderModelType::PLANE_EQUIRECTANGULAR:
      object = std::make_unique<EquiPlaneRenderObject>(params, "EquiPlaneRenderObject");
      break;
    case RenderModelType::PLANE_MERCATOR:
      object = std::make_unique<MercatorPlaneRenderObject>(params, "MercatorPlaneRenderObject");
      break;
    default:
      // The check is fatal, so the still empty object is not dereferenced below.
      CHECK(false) << "RenderModelType is not EquiRenderObject";
  }
  object->fixedBoxFilteringSize_ = type.GetFixedBoxFilteringSize();
  object->fractionalBoxFiltering_ = type.IsFractionalBoxFiltering();
  return object;
}

void EquiRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  // Without a texture nothing is uploaded and the array keeps its last values.
  if (!mediaTexture) return;
  // The scalars follow the two matrices: 32 is the chroma offset, 34 and 35 the filter box, 36 and
  // 37 the texture size. Slots 33, 38 and 39 are not written here.
  texFormatParam_[32] = mediaTexture->GetChromaOffset();
  const glm::mat4 colour = mediaTexture->GetTextureMatrix();
  std::memcpy(texFormatParam_.data() + 16, glm::value_ptr(colour), 64);
  const auto box = GetFilteringBoxSize(mediaTexture->GetWidth(), mediaTexture->GetHeight());
  texFormatParam_[34] = box.first;
  texFormatParam_[35] = box.second;
  texFormatParam_[36] = static_cast<float>(mediaTexture->GetWidth());
  texFormatParam_[37] = static_cast<float>(mediaTexture->GetHeight());
  const glm::mat4 coords = TextureCoordMatrix();
  std::memcpy(texFormatParam_.data(), glm::value_ptr(coords), 64);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, graphics_program::kTexFormatParam.hash, texFormatParam_.data(),
                          graphics_program::kTexFormatParam.byteSize);
}

int32_t EquiRenderObject::InitPlaneResource() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto mesh = BuildPlane(params_.slice, params_.stack, layout);
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  SetupPipelineGroup(PipelineFor(mesh.Setup, true));
  return 0;
}

// The shader id is left empty: the setup goes on to SetupPipelineGroup, and the subclasses list
// their shaders by pixel format in ShaderSetups.
Kestrel::PipelineSetup EquiRenderObject::PipelineFor(const Kestrel::MeshSetup& mesh, bool cullFront) {
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(mesh.Layout, Kestrel::Id());
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  // LessEqual also passes a fragment at exactly the stored depth, so drawing the same surface
  // again is not rejected.
  ps.DepthStencilState.DepthCmpFunc = Kestrel::CompareFunc::LessEqual;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.RasterizerState.CullFaceEnabled = true;
  ps.RasterizerState.CullFace = cullFront ? Kestrel::Face::Front : Kestrel::Face::Back;
  ps.RasterizerState.SampleCount = gfx().GfxSetup().SampleCount;
  return ps;
}

}  // namespace olmrender

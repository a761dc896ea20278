/*
 * Draws one blended, textured sticker by joining its parameters, a StickerMesh and a draw state.
 * The constructor picks the mesh, InitRenderResource builds mesh, shader, pipeline and texture,
 * and OnRender uploads the matrices and draws. Direction and angle are read from the parameters at
 * each draw, so changing them needs no rebuild.
 */
#include "RenderObject/sticker_render_object.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Engine/Base/Camera.h"
#include "Util/texture_creation.h"

namespace olmrender {

StickerRenderObject::StickerRenderObject(float radius, const StickerParams& params, int kind, const std::string& name)
    : Kestrel::RenderObject(name, glm::vec3(0, 1, 0)),
      radius_(radius),
      params_(params),
      kind_(kind),
      mesh_(StickerMesh::Create(kind)) {
  // The mesh keeps its own mirror state, so the initial value is passed on here; SetMirror later
  // updates both copies.
  mesh_->SetMirror(params_.mirror != 0);
}

StickerRenderObject::~StickerRenderObject() {
  if (textureLabel_.IsValid() && appContext_) gfx().DestroyResources(textureLabel_);
  mesh_.reset();
  params_.image.reset();
}

int32_t StickerRenderObject::InitRenderResource() {
  drawState_.Mesh[0] = mesh_->CreateMesh(gfx(), radius_, params_.size, params_.size);
  const Kestrel::Id shader = mesh_->CreateShader(gfx());
  if (!shader.IsValid()) return -1;
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(layout, shader);
  ps.RasterizerState.SampleCount = gfx().GfxSetup().SampleCount;
  ps.BlendState.BlendEnabled = true;
  ps.BlendState.SrcFactorRGB = Kestrel::BlendFactor::SrcAlpha;
  ps.BlendState.DstFactorRGB = Kestrel::BlendFactor::OneMinusSrcAlpha;
  // Zero and One leave the target's alpha as it was. A source alpha of 0.5 mixes the colours half
  // and half, yet a target alpha of 1 stays 1.
  ps.BlendState.SrcFactorAlpha = Kestrel::BlendFactor::Zero;
  ps.BlendState.DstFactorAlpha = Kestrel::BlendFactor::One;
  ps.BlendState.OpRGB = ps.BlendState.OpAlpha = Kestrel::BlendOperation::Add;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  // The mesh edits the setup, so this has to precede the pipeline's creation.
  mesh_->AdjustPipeline(ps);
  drawState_.Pipeline = gfx().CreatePipelineResource(ps);
  SetImage(params_.image);
  return 0;
}

void StickerRenderObject::SetImage(const std::shared_ptr<ImageAsset>& image) {
  params_.image = image;
  // Without a context the image is just stored, and InitRenderResource passes it in again.
  if (!image || !appContext_) return;
  if (textureLabel_.IsValid()) {
    gfx().DestroyResources(textureLabel_);
    textureLabel_ = Kestrel::ResourceLabel();
    drawState_.FSTexture[0] = Kestrel::Id();
  }
  // Resources created between push and pop share one label, which lets a later SetImage or the
  // destructor release them together.
  gfx().PushResourceLabel();
  Kestrel::TextureSetup hint;
  hint.ColorFormat = Kestrel::PixelFormat::RGB8;
  hint.DepthFormat = Kestrel::PixelFormat::InvalidPixelFormat;
  hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  const Kestrel::Id texture = CreateTextureWithAsset(gfx(), image.get(), hint, nullptr, false);
  textureLabel_ = gfx().PopResourceLabel();
  drawState_.FSTexture[0] = texture;
}

void StickerRenderObject::SetMirror(bool mirror) {
  params_.mirror = mirror ? 1 : 0;
  mesh_->SetMirror(mirror);
}

void StickerRenderObject::SetTransform(const glm::mat4& transform) {
  // The node takes the transform in place of the last one: the logo gets
  // the stabiliser's matrix of every frame, which must not pile up.
  if (kind_ == 1)
    SetFromMatrix(transform);
  else
    mesh_->SetTransform(transform);
}

glm::mat4 StickerRenderObject::Orientation(const StickerParams& params) {
  const glm::vec3 d = params.direction;
  glm::mat4 m;
  if (params.alignByRotation) {
    // glm::rotation expects unit vectors, so this branch needs a normalised direction; the atan2
    // branch works at other lengths too.
    m = glm::mat4_cast(glm::rotation(glm::vec3(0.0f, -1.0f, 0.0f), d));
  } else {
    // p is the tilt away from -Y and a the turn about Y. For d = (1, 0, 0) both are 90 degrees:
    // the tilt takes -Y to -Z, then the turn by -a takes -Z to +X.
    const float p = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), -d.y);
    const float a = std::atan2(d.x, -d.z);
    m = glm::rotate(glm::mat4(1.0f), -a, glm::vec3(0, 1, 0)) * glm::rotate(glm::mat4(1.0f), p, glm::vec3(1, 0, 0));
  }
  // The angle is applied first, about local Y, which leaves the -Y axis in place, so it spins the
  // sticker without moving its centre.
  return m * glm::rotate(glm::mat4(1.0f), params.angle, glm::vec3(0, 1, 0));
}

int32_t StickerRenderObject::OnRender(void* context) {
  if (!drawState_.FSTexture[0].IsValid()) return -1;
  auto* camera = static_cast<Kestrel::Camera*>(context);
  gfx().ApplyDrawState(drawState_);
  const glm::mat4 mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  mesh_->ApplyUniforms(gfx(), mvp, Orientation(params_));
  gfx().Draw(0, 1);
  return 0;
}

}  // namespace olmrender

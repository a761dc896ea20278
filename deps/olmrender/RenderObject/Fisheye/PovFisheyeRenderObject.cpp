/*
 * Draws in two stages. OnBeforeRenderPass renders the sphere into a pooled offscreen pass, and
 * OnRender then puts that pass's texture on a quad in the pass the caller has open. The two share
 * passItem_ and lastPassSize_, which keep the last accepted picture. InitRenderResource has to
 * succeed first, because it creates the pool and the remap pipeline.
 */
#include "RenderObject/Fisheye/PovFisheyeRenderObject.h"

#include <cmath>

#include "Engine/Base/FovCamera.h"
#include "Gfx/Gfx.h"
#include "Media/ProgramLibrary.h"
#include "Util/geometry_builder.h"
#include "llog/llog.h"

namespace olmrender {

std::array<int, 2> PovPassSize(float w, float h, float aspect) {
  const float r = 1.7777778f;
  const auto nearest = [](float x) { return std::round(x); };
  float height, k;
  // k is the aspect of the 16:9 box measured on the viewport, and the camera aspect is compared
  // with it. For 1920 x 1080 and 4:3, k is about 1.778, so the width stays 1920 and the height
  // becomes 1920 / 1.3333 = 1440, taller than the viewport itself.
  if (w / h >= r) {
    height = h;
    k = nearest(h * r) / h;
  } else {
    height = nearest(w / r);
    k = w / height;
  }
  float width;
  if (aspect > k) {
    width = nearest(height * aspect);
  } else {
    width = w;
    height = nearest(w / aspect);
  }
  return {static_cast<int>(width), static_cast<int>(height)};
}

template <class Sphere>
PovFisheyeRenderObject<Sphere>::~PovFisheyeRenderObject() {
  // The pass goes back while the pool still exists. The pool is null if InitRenderResource never
  // ran.
  if (passItem_.pass.IsValid() && passPool_) passPool_->Add(passItem_);
  passPool_.reset();
}

template <class Sphere>
int32_t PovFisheyeRenderObject<Sphere>::InitRenderResource() {
  Sphere::InitRenderResource();
  passPool_ = std::make_unique<Kestrel::RenderPassPool>(this->Context(), 2);
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto quad = BuildPlane(1, 1, layout);
  Kestrel::Gfx& gfx = this->gfx();
  remapDrawState_.Mesh[0] = gfx.CreateMeshResource(quad.Setup, quad.Data.Data(), quad.Data.Size());
  const Kestrel::Id shader = gfx.CreateShaderResource(program_library::Remap());
  if (!shader.IsValid()) {
    LLOG(ERROR) << "failed create remap shader";
    return -1;
  }
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(quad.Setup.Layout, shader);
  ps.BlendState.BlendEnabled = true;
  ps.BlendState.SrcFactorRGB = ps.BlendState.SrcFactorAlpha = Kestrel::BlendFactor::SrcAlpha;
  ps.BlendState.DstFactorRGB = ps.BlendState.DstFactorAlpha = Kestrel::BlendFactor::OneMinusSrcAlpha;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  // The quad is drawn in the scene's pass, not the offscreen one, so the sample count follows the
  // scene's setup.
  ps.RasterizerState.SampleCount = gfx.GfxSetup().SampleCount;
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  remapDrawState_.Pipeline = gfx.CreatePipelineResource(ps);
  return 0;
}

template <class Sphere>
void PovFisheyeRenderObject<Sphere>::OnBeforeRenderPass(void* camera, const float* viewport) {
  TextureRenderObject::OnBeforeRenderPass(camera, viewport);
  // The pointer must have been made from a Kestrel::Camera pointer, since the static cast cannot
  // check it. The dynamic cast then gives null for other kinds of camera.
  auto* perspective = dynamic_cast<Kestrel::PerspectiveCamera*>(static_cast<Kestrel::Camera*>(camera));
  if (!perspective) {
    LLOG(ERROR) << "pov object " << this->Name() << " needs a perspective camera, nothing drawn";
    return;
  }
  const float aspect = perspective->GetAspect();
  const int32_t mode = this->setup_.povMode;
  // The tolerance accepts rounding of 4:3 but not a nearby ratio: 1.33 is off by 0.0033 and is
  // refused.
  if (std::fabs(aspect - 1.3333334f) > 0.001f || mode != 1) {
    LLOG(ERROR) << "pov mode: " << mode << " not support camera aspect: " << aspect;
    return;
  }
  const auto [w, h] = PovPassSize(viewport[2], viewport[3], aspect);
  Kestrel::Gfx& gfx = this->gfx();
  // The old pass is returned before a new one is acquired, so that the pool can reuse it. This
  // comes after the checks above, so a refused camera leaves the last picture in place.
  if (passItem_.pass.IsValid()) {
    passPool_->Add(passItem_);
    passItem_ = Kestrel::RenderPassItem();
  }
  passItem_ = passPool_->Acquire(w, h, true, gfx.GfxSetup().SampleCount > 1, Kestrel::TextureWrapMode::ClampToEdge,
                                 Kestrel::TextureFilterMode::Nearest);
  Kestrel::PassAction clear = Kestrel::PassAction::Clear(Kestrel::Color{0.0f, 0.0f, 0.0f, 1.0f});
  gfx.BeginPassWithAction(passItem_.pass, clear);
  gfx.ApplyViewPort(0, 0, w, h, false);
  this->SetCustomViewportSize(static_cast<float>(h));
  // The qualified name is needed: a plain OnRender call would reach this class's override, which
  // draws the remap quad instead of the sphere.
  TextureRenderObject::OnRender(camera);
  gfx.EndPass();
  lastPassSize_ = {static_cast<float>(w), static_cast<float>(h)};
}

template <class Sphere>
int32_t PovFisheyeRenderObject<Sphere>::OnRender(void*) {
  // Until a pass has been accepted there is no picture, and the object draws nothing but still
  // reports success.
  if (!passItem_.pass.IsValid() || !remapDrawState_.Pipeline.IsValid()) return 0;
  Kestrel::Gfx& gfx = this->gfx();
  remapDrawState_.FSTexture[0] = passItem_.Texture();
  gfx.ApplyDrawState(remapDrawState_);
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, graphics_program::kVSParam64.hash, remapVsParam_.data(),
                        graphics_program::kVSParam64.byteSize);
  remapFsParams_[0] = lastPassSize_[0];
  remapFsParams_[1] = lastPassSize_[1];
  remapFsParams_[2] = gfx.QueryVerticalFlip() != 0 ? 1.0f : 0.0f;
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program_library::kRemapParams.hash, remapFsParams_.data(),
                        program_library::kRemapParams.byteSize);
  gfx.Draw(0, 1);
  return 0;
}

// The member bodies are in this source file, so each sphere type used with the template needs an
// instantiation here or it will not link.
template class PovFisheyeRenderObject<DynamicVertexSingleFisheyeRenderObject>;
template class PovFisheyeRenderObject<DynamicStatichDoubleFisheyeRenderObject>;

}  // namespace olmrender

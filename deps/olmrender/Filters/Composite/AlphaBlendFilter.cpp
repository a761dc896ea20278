/*
 * Slot 1 of the draw state receives every background, whether the id is the caller's or that of a
 * texture made from the stored asset. An asset may be set before or after attachment, because
 * InitResources and the setter both lead to CreateBackground.
 */
#include "Filters/Composite/AlphaBlendFilter.h"

#include "Filters/Composite/BlendPrograms.h"
#include "Filters/FilterAssets.h"
#include "Gfx/Gfx.h"

namespace olmrender {

AlphaBlendFilter::AlphaBlendFilter() : params_(std::make_unique<std::array<float, 4>>()) { params_->fill(0.0f); }

AlphaBlendFilter::~AlphaBlendFilter() { background_.Release(); }

void AlphaBlendFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  // An empty list changes nothing, a list of one leaves the background as it was, and entries past
  // the second are ignored.
  if (textures.empty()) return;
  SetInputTexture(textures[0]);
  if (textures.size() >= 2) SetBackgroundTexture(textures[1]);
}

void AlphaBlendFilter::SetBackgroundTexture(const Kestrel::Id& texture) {
  background_.Release();
  drawState_.FSTexture[1] = texture;
}

void AlphaBlendFilter::SetBackgroundAsset(const std::shared_ptr<ImageAsset>& asset) {
  backgroundAsset_ = asset;
  if (IsInited()) CreateBackground();
}

void AlphaBlendFilter::InitResources() {
  FilterObject::InitResources();
  if (backgroundAsset_) CreateBackground();
}

void AlphaBlendFilter::CreateBackground() {
  drawState_.FSTexture[1] =
      background_.Make(gfx(), [this] { return CreateFilterTexture(gfx(), backgroundAsset_.get(), false); });
}

void AlphaBlendFilter::ApplyUniforms() {
  // The block's 16 bytes are exactly the four floats of params_, of which the shader reads only
  // the first.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, blend_program::kAlphaBlendParams.hash, params_->data(),
                          blend_program::kAlphaBlendParams.byteSize);
}

Kestrel::ShaderSetup AlphaBlendFilter::GetShaderSetup() { return blend_program::AlphaBlendProgram(); }

}  // namespace olmrender

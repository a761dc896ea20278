/*
 * Routes the input, background and mask to the slots the shader samples, and ties background and
 * mask to one source each. A texture setter drops the asset and the texture made from it, while an
 * asset setter stores the asset and makes its texture at once or in InitResources.
 */
#include "Filters/Composite/AlphaMaskBlendFilter.h"

#include "Filters/Composite/BlendPrograms.h"
#include "Filters/FilterAssets.h"
#include "llog/llog.h"

namespace olmrender {

AlphaMaskBlendFilter::~AlphaMaskBlendFilter() {
  background_.Release();
  mask_.Release();
}

void AlphaMaskBlendFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  if (textures.empty()) return;
  SetInputTexture(textures[0]);
  if (textures.size() >= 2) SetBackgroundTexture(textures[1]);
  if (textures.size() >= 3) CHECK(false) << "mask texture must load from asset or cpu image data";
}

void AlphaMaskBlendFilter::SetBackgroundTexture(const Kestrel::Id& texture) {
  background_.Release();
  // Without this reset the next InitResources would make the asset's texture again and put it over
  // the caller's id.
  backgroundAsset_.reset();
  drawState_.FSTexture[2] = texture;
}

void AlphaMaskBlendFilter::SetMaskTexture(const Kestrel::Id& texture) {
  mask_.Release();
  maskAsset_.reset();
  drawState_.FSTexture[0] = texture;
}

void AlphaMaskBlendFilter::SetBackgroundAsset(const std::shared_ptr<ImageAsset>& asset) {
  backgroundAsset_ = asset;
  if (IsInited()) CreateBackground();
}

void AlphaMaskBlendFilter::SetMaskAsset(const std::shared_ptr<ImageAsset>& asset) {
  maskAsset_ = asset;
  if (IsInited()) CreateMask();
}

void AlphaMaskBlendFilter::InitResources() {
  FilterObject::InitResources();
  if (backgroundAsset_) CreateBackground();
  if (maskAsset_) CreateMask();
}

void AlphaMaskBlendFilter::CreateBackground() {
  drawState_.FSTexture[2] =
      background_.Make(gfx(), [this] { return CreateFilterTexture(gfx(), backgroundAsset_.get(), false); });
}

void AlphaMaskBlendFilter::CreateMask() {
  // The mask is made with true where the background has false, and the shader matches this by
  // reading the mask at 1 - v; changing only one of the two would turn the mask upside down.
  drawState_.FSTexture[0] = mask_.Make(gfx(), [this] { return CreateFilterTexture(gfx(), maskAsset_.get(), true); });
}

Kestrel::ShaderSetup AlphaMaskBlendFilter::GetShaderSetup() { return blend_program::AlphaMaskBlendProgram(); }

}  // namespace olmrender

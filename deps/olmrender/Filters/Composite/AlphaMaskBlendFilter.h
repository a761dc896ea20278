// Mixes a background picture (slot 2) and the input (slot 1) pixel by pixel
// by the alpha of a mask (slot 0): the input where the mask is opaque, the
// background where it is transparent. The mask is read with its first row
// at the top of the output. Background and mask come as textures of the
// caller's or as image assets the filter makes and owns textures of; a
// texture given in place of an asset drops the asset.
#pragma once

#include <memory>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class ImageAsset;

class AlphaMaskBlendFilter : public FilterObject {
 public:
  AlphaMaskBlendFilter() = default;
  ~AlphaMaskBlendFilter() override;

  const char* GetClassName() const override { return "AlphaMaskBlendFilter"; }
  const char* GetNickName() const override { return "AlphaMaskBlend"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[1] = texture; }
  // The input, then the background; a third texture is a fatal check (the
  // mask comes only from an asset or SetMaskTexture).
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using FilterObject::UpdateTextures;

  void SetBackgroundTexture(const Kestrel::Id& texture);
  void SetMaskTexture(const Kestrel::Id& texture);
  // Made into textures at once on an attached filter, else at attachment.
  void SetBackgroundAsset(const std::shared_ptr<ImageAsset>& asset);
  void SetMaskAsset(const std::shared_ptr<ImageAsset>& asset);

 protected:
  void InitResources() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  void CreateBackground();
  void CreateMask();

  OwnedTexture background_;
  OwnedTexture mask_;
  std::shared_ptr<ImageAsset> backgroundAsset_;
  std::shared_ptr<ImageAsset> maskAsset_;
};

}  // namespace olmrender

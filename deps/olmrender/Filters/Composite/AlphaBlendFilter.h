// Cross-fades a background picture (slot 1) and the input (slot 0) by one
// factor: background x (1 - f) + input x f on all four channels, f 0.0 at
// first and not clamped. The background comes as a texture of the caller's
// (the second of the texture list, or SetBackgroundTexture) or as an image
// asset the filter makes and owns a texture of (first row at v = 1). The
// asset stays stored when a texture replaces it, so a new attachment brings
// the asset's picture back.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class ImageAsset;

class AlphaBlendFilter : public FilterObject {
 public:
  AlphaBlendFilter();
  ~AlphaBlendFilter() override;

  const char* GetClassName() const override { return "AlphaBlendFilter"; }
  const char* GetNickName() const override { return "AlphaBlend"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  // The input, then the background.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using FilterObject::UpdateTextures;

  void SetBackgroundTexture(const Kestrel::Id& texture);
  // Made into a texture at once on an attached filter, else at attachment.
  void SetBackgroundAsset(const std::shared_ptr<ImageAsset>& asset);
  void SetAlpha(float alpha) { (*params_)[0] = alpha; }
  float GetAlpha() const { return (*params_)[0]; }

 protected:
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  void CreateBackground();

  std::unique_ptr<std::array<float, 4>> params_;
  OwnedTexture background_;
  std::shared_ptr<ImageAsset> backgroundAsset_;
};

}  // namespace olmrender

// The colour-enhancement filter: every input frame goes through its
// colour-plus handle (single-image HDR and/or sequence denoising), and the
// handle's result texture is drawn with a plain copy program.
#pragma once

#include <memory>
#include <vector>

#include "Algo/AlgoUtil.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class ColorPlusHandle;

class ColorPlusFilter : public FilterObject {
 public:
  ColorPlusFilter();
  ~ColorPlusFilter() override;

  const char* GetClassName() const override { return "ColorPlusFilter"; }
  const char* GetNickName() const override { return "ColorPlus"; }
  // Binds the handle's result texture, whatever texture is given.
  void SetInputTexture(const Kestrel::Id& texture) override;
  void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                      const std::vector<Kestrel::RenderPassItem>& passes) override;
  using FilterObject::UpdateTextures;

  // Reaches the handle with the next frame.
  void SetColorPlusMode(ColorPlusMode mode) { wantedMode_ = mode; }
  ColorPlusMode GetColorPlusMode() const;
  // A different mode makes the next frame initialise the handle in full.
  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const;
  // After the first frame the resolved values, never AUTO.
  ImageTransferType GetImageTransferType() const;
  AlgoAccelType GetAlgoAccelType() const;

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // The handle ready for frames of width x height.
  void ConstructColorPlus(int width, int height);

  std::shared_ptr<ColorPlusHandle> handle_;
  ColorPlusMode wantedMode_ = ColorPlusMode::HDR_DENOISE;
  ColorPlusVersion version_ = ColorPlusVersion::V1;
  CopyMode constructedCopyMode_ = CopyMode::NONE;
};

}  // namespace olmrender

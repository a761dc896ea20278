// Fits the input into the output rectangle, centred with bars of the
// caller's clear colour (letterbox or pillarbox), and draws a watermark
// picture over a rectangle given in output pixels (x from the left, y from
// the bottom). The filter asks for an output of the full screen size and
// always clears it to opaque black before it draws.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class ImageAsset;

class WatermarkFilter : public FilterObject {
 public:
  WatermarkFilter();
  ~WatermarkFilter() override;

  const char* GetClassName() const override { return "WatermarkFilter"; }
  const char* GetNickName() const override { return "Watermark"; }
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  // `rect`: x, y, width, height in output pixels. Made into a texture at
  // once on an attached filter, else at attachment; first row at the top.
  void SetWatermark(const std::shared_ptr<ImageAsset>& asset, const std::array<float, 4>& rect);
  void SetWatermarkHidden(bool hidden) { (*params_)[12] = hidden ? 1.0f : 0.0f; }
  bool IsWatermarkHidden() const { return (*params_)[12] == 1.0f; }

 protected:
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  void CreateWatermark();

  std::unique_ptr<std::array<float, 16>> params_;
  OwnedTexture watermark_;
  std::shared_ptr<ImageAsset> watermarkAsset_;
  std::array<float, 4> watermarkRect_{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace olmrender

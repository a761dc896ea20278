// A radial blur in one pass at reduced resolution: along rays from a centre
// (zoom) or along circles around it (spin). Renders only through its own
// Render.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Media/Graphics.h"

namespace olmrender {

class RadialBlurFilter : public FilterObject {
 public:
  RadialBlurFilter() = default;
  ~RadialBlurFilter() override;

  const char* GetClassName() const override { return "RadialBlurFilter"; }
  const char* GetNickName() const override { return "RadialBlur"; }
  // Logged and refused: the filter begins its own passes.
  void Draw(const std::array<float, 4>& viewport) override;
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  void SetInputTexture(const Kestrel::Id& texture) override { inputTexture_ = texture; }

  void SetBlurLevel(int32_t level);
  int32_t Amount() const { return amount_; }
  float BlurSize() const { return blurSize_; }
  float Downscale() const { return downscale_; }

 protected:
  void InitResources() override;
  Kestrel::ShaderSetup GetShaderSetup() override;
  void SetupPipeline(const Kestrel::DisplayAttrs& attrs) override;

 private:
  std::array<float, 8> uniforms_{};
  float blurSize_ = 1.0f;
  float downscale_ = 1.0f;
  int32_t amount_ = 5;
  std::array<float, 2> centre_{0.0f, 0.0f};
  int32_t programSelect_ = 2;
  std::unique_ptr<Kestrel::RenderPassPool> pool_;
  std::unique_ptr<Graphics> graphics_;
  Kestrel::Id inputTexture_;
};

}  // namespace olmrender

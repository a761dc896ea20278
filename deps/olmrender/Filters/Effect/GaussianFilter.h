// A Gaussian blur: a fixed nine-tap kernel in separable passes at reduced
// resolution, repeated a number of times, through a small pool of
// intermediate passes. Renders only through its own Render.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Media/Graphics.h"

namespace olmrender {

class GaussianFilter : public FilterObject {
 public:
  GaussianFilter() = default;
  ~GaussianFilter() override;

  const char* GetClassName() const override { return "GaussianFilter"; }
  const char* GetNickName() const override { return "GaussianBlur"; }
  // Logged and refused: the filter begins its own passes.
  void Draw(const std::array<float, 4>& viewport) override;
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  void SetInputTexture(const Kestrel::Id& texture) override { inputTexture_ = texture; }

  void SetBlurLevel(int32_t level);
  int32_t Iterations() const { return iterations_; }
  float Spread() const { return spread_; }
  float Downscale() const { return downscale_; }

 protected:
  void InitResources() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::array<float, 8> uniforms_{};
  std::unique_ptr<Kestrel::RenderPassPool> pool_;
  int32_t directionMode_ = 1;
  float spread_ = 1.0f;
  float downscale_ = 1.0f;
  int32_t iterations_ = 1;
  Kestrel::Id inputTexture_;
  std::unique_ptr<Graphics> graphics_;
};

}  // namespace olmrender

// Sharpens by subtracting s times the four direct neighbours from the
// centre amplified by 1 + 4 s (s, the sharpness, 1.0 at first); the alpha
// stays the centre's. An 8-bit target clamps the result.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class SharpenFilter : public FilterObject {
 public:
  SharpenFilter();
  ~SharpenFilter() override;

  const char* GetClassName() const override { return "SharpenFilter"; }
  const char* GetNickName() const override { return "Sharpen"; }
  // The neighbours lie one pixel of the viewport apart.
  void Draw(const std::array<float, 4>& viewport) override;
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  void SetSharpness(float sharpness) { (*params_)[4] = sharpness; }
  float GetSharpness() const { return (*params_)[4]; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // [0..3] the texel steps, [4..7] the strength.
  std::unique_ptr<std::array<float, 8>> params_;
};

}  // namespace olmrender

// Keeps the input inside a rectangle with rounded corners, inset by a
// margin from every edge (both in output pixels), and makes the rest
// transparent white.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class RoundedRectangleFilter : public FilterObject {
 public:
  explicit RoundedRectangleFilter(float radius = 10.0f);
  ~RoundedRectangleFilter() override;

  const char* GetClassName() const override { return "RoundedRectangleFilter"; }
  const char* GetNickName() const override { return "RoundedRectangle"; }
  // The output size comes from the viewport of every draw.
  void Draw(const std::array<float, 4>& viewport) override;
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  void SetRadius(float radius) { (*params_)[0] = radius; }
  float GetRadius() const { return (*params_)[0]; }
  void SetMargin(float margin) { (*params_)[1] = margin; }
  float GetMargin() const { return (*params_)[1]; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 4>> params_;
};

}  // namespace olmrender

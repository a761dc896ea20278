// Shows one sub-rectangle of the input (in its texture coordinates)
// stretched over the whole output, which takes the screen's size.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class CutFilter : public FilterObject {
 public:
  CutFilter();
  ~CutFilter() override;

  const char* GetClassName() const override { return "CutFilter"; }
  const char* GetNickName() const override { return "Cut"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  // All zero at first: the input's corner texel everywhere.
  void SetCutRect(float minU, float minV, float maxU, float maxV) { *params_ = {minU, minV, maxU, maxV}; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 4>> params_;
};

}  // namespace olmrender

// Blends a sub-frame (slot 0) into the accumulated frame (slot 1) by the
// blend ratio: r * sub-frame + (1 - r) * accumulation, the sub-frame's alpha.
#pragma once

#include <array>

#include "Filters/FilterObject.h"

namespace wek {
namespace frender {

class MotionBlurFilter : public olmrender::FilterObject {
 public:
  MotionBlurFilter();
  ~MotionBlurFilter() override;

  const char* GetClassName() const override { return "FMotionBlurFilter"; }
  const char* GetNickName() const override { return "FMotionBlurFilterNick"; }

  void SetBlendRatio(float ratio) { (*params_)[0] = ratio; }
  float GetBlendRatio() const { return (*params_)[0]; }
  void SetInputTexture(const Kestrel::Id& texture) override;
  // The invalid id leaves the slot empty.
  void SetBackgroundTexture(const Kestrel::Id& texture);

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 4>> params_;
};

}  // namespace frender
}  // namespace wek

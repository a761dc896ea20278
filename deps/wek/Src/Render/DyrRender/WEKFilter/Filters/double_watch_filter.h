// Clears (to transparent black) the part of a sub-model's picture left of
// the vertical line x = offset, in texcoord units.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace wek {
namespace frender {

class DoubleWatchFilter : public olmrender::FilterObject {
 public:
  DoubleWatchFilter();
  ~DoubleWatchFilter() override;

  const char* GetClassName() const override { return "FDoubleWatchFilter"; }
  const char* GetNickName() const override { return "FDoubleWatchNick"; }

  void SetXOffset(float offset);
  float GetXOffset() const { return (*params_)[0]; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 4>> params_;
};

}  // namespace frender
}  // namespace wek

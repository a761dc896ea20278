// Cuts a sub-model's picture to the centred disc of radius 0.5 (texcoord
// units), transparent white outside, with an optional coloured rim.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace wek {
namespace frender {

class CircleViewPortFilter : public olmrender::FilterObject {
 public:
  CircleViewPortFilter();
  ~CircleViewPortFilter() override;

  const char* GetClassName() const override { return "FCircleViewPortFilter"; }
  const char* GetNickName() const override { return "FCircleViewPortFilterNick"; }

  void SetInsetHidden(bool hidden) { (*params_)[0] = hidden ? 1.0f : 0.0f; }
  // Alpha 0 draws no rim.
  void SetCirleColor(float r, float g, float b, float a);
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 8>> params_;
};

}  // namespace frender
}  // namespace wek

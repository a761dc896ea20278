// Merges a main view (slot 0) and an inset view (slot 1): a rectangle with
// an optional feathered edge and rounded corners over the main view drawn
// into its main rectangle, or a circle with a ring of even mix.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"

namespace wek {
namespace frender {

class MultiViewFilter : public olmrender::FilterObject {
 public:
  MultiViewFilter(float circleFlag, float mirrorFlag);
  ~MultiViewFilter() override;

  const char* GetClassName() const override { return "FMultiViewFilter"; }
  const char* GetNickName() const override { return "FMultiViewFilterNick"; }

  void SetInsetHidden(bool hidden) { (*params_)[0] = hidden ? 1.0f : 0.0f; }
  // Texcoord units, top > bottom; blendWidth in [0, 1).
  void SetMultiviewRect(float left, float top, float right, float bottom, float blendWidth);
  void SetMainRect(float left, float top, float right, float bottom);
  // Inset units; 0 or less gives square corners.
  void SetCornerRadius(float radius) { (*params_)[7] = radius; }
  void SetMultiviewTexture(const Kestrel::Id& texture) { drawState_.FSTexture[1] = texture; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  // Main view, then inset view.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using olmrender::FilterObject::UpdateTextures;
  // In circle mode the radii in pixels follow the viewport of this draw.
  void Draw(const std::array<float, 4>& viewport) override;

  const std::array<float, 20>& GetParams() const { return *params_; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  bool IsCircle() const { return (*params_)[6] == 1.0f; }

  std::unique_ptr<std::array<float, 20>> params_;
  float rectWidth_ = 0.0f;
  float innerWidth_ = 0.0f;
  float rectHeight_ = 0.0f;
};

}  // namespace frender
}  // namespace wek

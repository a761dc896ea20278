// Smears motion over time: every output is the current frame blended with
// the filter's own previous output, kept on the GPU in an acceleration
// buffer that the filter fills after each render from the target it drew
// into. With weight w a frame contributes w (1 - w)^k to the output k
// frames later; the alpha is always the current frame's.
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class AccelerationBuffer;

class MotionBlurProFilter : public FilterObject {
 public:
  MotionBlurProFilter();
  ~MotionBlurProFilter() override;

  const char* GetClassName() const override { return "MotionBlurProFilter"; }
  const char* GetNickName() const override { return "MotionBlurPro"; }
  // The first render shows the current frame alone; after it, the output
  // is copied into the history.
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  void SetInputTexture(const Kestrel::Id& texture) override;
  // Makes the history for the input's size when that size changes (the
  // new history starts empty), then binds the input.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                      const std::vector<Kestrel::RenderPassItem>& passes) override;
  using FilterObject::UpdateTextures;

  // 0.5 at first, not clamped: 1.0 shows only the current frame, 0.0
  // freezes the first output.
  void SetBlurWeight(float weight);

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  struct State {
    std::shared_ptr<AccelerationBuffer> history;
    int32_t historyWidth = 0;
    int32_t historyHeight = 0;
    float blurWeight = 0.5f;
    bool firstFrame = true;
    std::array<float, 4> params{0.0f, 0.0f, 0.0f, 0.0f};  // x the weight the program uses
  };
  std::unique_ptr<State> state_;
};

}  // namespace olmrender

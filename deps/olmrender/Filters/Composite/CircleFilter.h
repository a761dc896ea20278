// Draws a disc of the disc radius at the disc centre (output pixels from
// the viewport's left and bottom edges), filled with the input's circle of
// the sample radius around the sample centre, both measured on a grid of
// the viewport's size: a magnifier when the sample circle is the smaller.
// Outside the disc the filter draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class CircleFilter : public FilterObject {
 public:
  CircleFilter();
  ~CircleFilter() override;

  const char* GetClassName() const override { return "CircleFilter"; }
  const char* GetNickName() const override { return "Circle"; }
  void Draw(const std::array<float, 4>& viewport) override;
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  void SetCenter(int32_t x, int32_t y);
  void SetSampleCenter(int32_t x, int32_t y);
  void SetRadius(int32_t radius) { state_->discRadius = static_cast<float>(radius); }
  int32_t GetRadius() const { return static_cast<int32_t>(state_->discRadius); }
  void SetSampleRadius(int32_t radius) { state_->sampleRadius = static_cast<float>(radius); }
  int32_t GetSampleRadius() const { return static_cast<int32_t>(state_->sampleRadius); }

 protected:
  // The 64-triangle disc fan in place of the base's quad.
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  struct State {
    std::array<float, 24> vsParams;
    float centerX, centerY;
    float discRadius;
    float sampleCenterX, sampleCenterY;
    float sampleRadius;
  };
  std::unique_ptr<State> state_;
};

}  // namespace olmrender

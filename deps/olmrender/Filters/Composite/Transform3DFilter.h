// Draws the quad through a 4 x 4 clip-space matrix (identity at first).
#pragma once

#include <array>
#include <memory>

#include "Filters/FilterObject.h"

namespace olmrender {

class Transform3DFilter : public FilterObject {
 public:
  Transform3DFilter();
  ~Transform3DFilter() override;

  const char* GetClassName() const override { return "Transform3DFilter"; }
  const char* GetNickName() const override { return "Transform3D"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  // Four columns of four.
  void SetTransform(const std::array<float, 16>& matrix) { *matrix_ = matrix; }
  const std::array<float, 16>& GetTransform() const { return *matrix_; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 16>> matrix_;
};

}  // namespace olmrender

// The input in grey: luminance 0.2125 R + 0.7154 G + 0.0721 B, opaque.
#pragma once

#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class GrayScaleFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return "GrayScaleFilter"; }
  const char* GetNickName() const override { return "Gray"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override { return tone_program::GrayScaleProgram(); }
};

}  // namespace olmrender

// The input unchanged, alpha included.
#pragma once

#include <array>

#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Filters/FilterObject.h"
#include "Gfx/Gfx.h"

namespace olmrender {

// Draws the texture in slot 0 through OriginProgram. The uniform upload and the program share
// kOriginParams, so hash and size agree on both sides.
class OriginFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return "OriginFilter"; }
  const char* GetNickName() const override { return "Origin"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  // The alpha override stays off.
  void ApplyUniforms() override {
    // The leading 0 fails the shader's `> 0.0` test, so the 1.0 after it has no effect. Four
    // floats fill the block's 16 bytes.
    const std::array<float, 4> params{0.0f, 1.0f, 0.0f, 0.0f};
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, tone_program::kOriginParams.hash, params.data(),
                            tone_program::kOriginParams.byteSize);
  }
  Kestrel::ShaderSetup GetShaderSetup() override { return tone_program::OriginProgram(); }
};

}  // namespace olmrender

/*
 * Holds the two textures and the one-value uniform block with which a sub-frame is mixed into the
 * accumulation.
 */
#include "Render/DyrRender/WEKFilter/Filters/motion_blur_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/motion_blur_program.h"

namespace wek {
namespace frender {

// A ratio of 0 makes the shader show only the background until SetBlendRatio is called.
MotionBlurFilter::MotionBlurFilter() : params_(std::make_unique<std::array<float, 4>>()) { params_->fill(0.0f); }

MotionBlurFilter::~MotionBlurFilter() = default;

void MotionBlurFilter::SetInputTexture(const Kestrel::Id& texture) { drawState_.FSTexture[0] = texture; }

void MotionBlurFilter::SetBackgroundTexture(const Kestrel::Id& texture) { drawState_.FSTexture[1] = texture; }

void MotionBlurFilter::ApplyUniforms() {
  // Four floats fill the 16-byte block; only the first carries a value.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKMotionBlurProgram::kFSParamsHash, params_->data(),
                          WEKMotionBlurProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup MotionBlurFilter::GetShaderSetup() { return WEKMotionBlurProgram::Setup(); }

}  // namespace frender
}  // namespace wek

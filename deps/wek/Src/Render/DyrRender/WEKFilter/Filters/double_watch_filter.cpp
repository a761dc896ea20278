/*
 * Keeps the offset of the cut line in the first of four floats, which ApplyUniforms passes to the
 * shader, so a new offset shows once the uniforms are next applied. The initial 0 puts the line at
 * the left edge, where it clears nothing.
 */
#include "Render/DyrRender/WEKFilter/Filters/double_watch_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

DoubleWatchFilter::DoubleWatchFilter() : params_(std::make_unique<std::array<float, 4>>()) { params_->fill(0.0f); }

DoubleWatchFilter::~DoubleWatchFilter() = default;

void DoubleWatchFilter::SetXOffset(float offset) {
  LLOG(INFO) << " xOffset " << offset;
  (*params_)[0] = offset;
}

void DoubleWatchFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKDoubleWatchProgram::kFSParamsHash, params_->data(),
                          WEKDoubleWatchProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup DoubleWatchFilter::GetShaderSetup() { return WEKDoubleWatchProgram::Setup(); }

}  // namespace frender
}  // namespace wek

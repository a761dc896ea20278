/*
 * Keeps the circle shader's settings in eight floats: the first is the hidden flag, the last four
 * the rim colour. Setters only change the array, and ApplyUniforms uploads it. All zeros at the
 * start means not hidden and no rim.
 */
#include "Render/DyrRender/WEKFilter/Filters/circle_viewport_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

CircleViewPortFilter::CircleViewPortFilter() : params_(std::make_unique<std::array<float, 8>>()) {
  params_->fill(0.0f);
}

CircleViewPortFilter::~CircleViewPortFilter() = default;

void CircleViewPortFilter::SetCirleColor(float r, float g, float b, float a) {
  // Only a warning: the colour is stored all the same.
  if (a == 0.0f) LLOG(WARNING) << " no circle for transparent 0.0";
  (*params_)[4] = r;
  (*params_)[5] = g;
  (*params_)[6] = b;
  (*params_)[7] = a;
}

void CircleViewPortFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKCircleViewPortProgram::kFSParamsHash, params_->data(),
                          WEKCircleViewPortProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup CircleViewPortFilter::GetShaderSetup() { return WEKCircleViewPortProgram::Setup(); }

}  // namespace frender
}  // namespace wek

/*
 * Collects the layout of a main and an inset view in a block of 20 floats. The constructor fixes
 * the shape, the setters store the rectangles, and in circle mode Draw adds the values that depend
 * on the viewport. SetMultiviewRect must therefore run before a circle is drawn, or its radii are
 * 0.
 */
#include "Render/DyrRender/WEKFilter/Filters/multiview_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

// Record layout: element e, component c at index 4 * e + c.
MultiViewFilter::MultiViewFilter(float circleFlag, float mirrorFlag)
    : params_(std::make_unique<std::array<float, 20>>()) {
  // Index 7, the corner radius, starts at -1 for square corners; the mirror flag is stored only
  // with a circle flag.
  params_->fill(0.0f);
  (*params_)[6] = circleFlag;
  if (circleFlag != 0.0f) {
    (*params_)[8] = mirrorFlag;
    LLOG(INFO) << " params_->fsParam.isCircle " << circleFlag;
  }
  (*params_)[7] = -1.0f;
}

MultiViewFilter::~MultiViewFilter() = default;

void MultiViewFilter::SetMultiviewRect(float left, float top, float right, float bottom, float blendWidth) {
  // A width out of range is logged but still stored.
  if (blendWidth >= 1.0f || blendWidth < 0.0f) LLOG(ERROR) << " error blendRatio " << blendWidth;
  (*params_)[1] = left;
  (*params_)[2] = top;
  (*params_)[3] = right;
  (*params_)[4] = bottom;
  (*params_)[5] = blendWidth;
  if (!IsCircle()) return;
  // With left 0.6, right 0.9 and blendWidth 0.1 the outer width is 0.3, the inner 0.2 and the
  // centre x 0.75.
  rectWidth_ = right - left;
  rectHeight_ = top - bottom;
  innerWidth_ = rectWidth_ - blendWidth;
  (*params_)[9] = left + rectWidth_ * 0.5f;
  (*params_)[10] = bottom + rectHeight_ * 0.5f;
}

void MultiViewFilter::SetMainRect(float left, float top, float right, float bottom) {
  (*params_)[16] = left;
  (*params_)[17] = top;
  (*params_)[18] = right;
  (*params_)[19] = bottom;
}

void MultiViewFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  CHECK(textures.size() == 2) << " MultiViewFilter texture size error " << textures.size();
  SetInputTexture(textures[0]);
  drawState_.FSTexture[1] = textures[1];
}

void MultiViewFilter::Draw(const std::array<float, 4>& viewport) {
  // Half the widths times the viewport width give radii in pixels: 0.3 and 0.2 at 1920 become 288
  // and 192. They are set before the base Draw runs.
  if (IsCircle()) {
    (*params_)[14] = viewport[2];
    (*params_)[15] = viewport[3];
    (*params_)[11] = rectWidth_ * viewport[2] * 0.5f;
    (*params_)[12] = innerWidth_ * viewport[2] * 0.5f;
  }
  olmrender::FilterObject::Draw(viewport);
}

void MultiViewFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKMultiViewProgram::kFSParamsHash, params_->data(),
                          WEKMultiViewProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup MultiViewFilter::GetShaderSetup() { return WEKMultiViewProgram::Setup(); }

}  // namespace frender
}  // namespace wek

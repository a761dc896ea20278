/*
 * Runs one radial blur pass through ReducedBlurChain, which shrinks the input, calls the pass and
 * draws the result out. SetBlurLevel sets size, amount and downscale together for the next Render.
 * InitResources has to come first, as Render dereferences the pool and the graphics helper.
 */
#include "Filters/Effect/RadialBlurFilter.h"

#include "Filters/Effect/BlurLevel.h"
#include "Media/ProgramLibrary.h"
#include "Filters/Effect/ReducedBlurChain.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

// The explicit order frees the pool first; member destruction alone would start with the graphics
// helper.
RadialBlurFilter::~RadialBlurFilter() {
  pool_.reset();
  graphics_.reset();
}

void RadialBlurFilter::SetBlurLevel(int32_t level) {
  const BlurLevel b = BlurLevel::Of(level);
  blurSize_ = b.spread;
  amount_ = b.count;
  downscale_ = b.downscale;
}

Kestrel::ShaderSetup RadialBlurFilter::GetShaderSetup() {
  return programSelect_ == 2 ? program_library::RadialBlurProgram0() : program_library::RadialBlurProgram1();
}

void RadialBlurFilter::InitResources() {
  FilterObject::InitResources();
  pool_ = std::make_unique<Kestrel::RenderPassPool>(appContext_, 2);
  graphics_ = std::make_unique<Graphics>(appContext_);
}

// The setup is fetched again for each pass, so the base call works with the program that
// programSelect_ names at that moment.
void RadialBlurFilter::SetupPipeline(const Kestrel::DisplayAttrs& attrs) {
  shaderSetup_ = GetShaderSetup();
  FilterObject::SetupPipeline(attrs);
}

void RadialBlurFilter::Draw(const std::array<float, 4>&) {
  LLOG(ERROR) << "RadialBlurFilter not support draw in outside pass";
}

void RadialBlurFilter::Render(const std::array<float, 4>& viewport,
                              const std::vector<Kestrel::RenderPassItem*>& targets,
                              const Kestrel::PassAction& action) {
  const auto pass = [&](const Kestrel::RenderPassItem& target, const Kestrel::Id& source, int w, int h, int) {
    gfx().BeginPassWithAction(target.pass, action);
    SetupPipeline(gfx().PassAttrs());
    drawState_.FSTexture[0] = source;
    gfx().ApplyDrawState(drawState_);
    gfx().ApplyViewPort(0, 0, w, h, false);
    // Centre, texel size of the reduced pass, blur size, then the amount as a float, since the
    // block is uploaded as plain floats.
    uniforms_ = {centre_[0], centre_[1], 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h),
                 blurSize_, static_cast<float>(amount_), 0.0f, 0.0f};
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program_library::kRadialBlurParams.hash, uniforms_.data(),
                            program_library::kRadialBlurParams.byteSize);
    gfx().Draw(0, 1);
    gfx().EndPass();
  };
  // The amount goes to the shader and does not repeat the pass: 5 still means one pass, and 0 or
  // less skips the blur.
  ReducedBlurChain{gfx(), *graphics_, *pool_}.Render(inputTexture_, downscale_, amount_ > 0 ? 1 : 0, pass, viewport,
                                                     targets, action);
}

}  // namespace olmrender

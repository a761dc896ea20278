/*
 * Blurs by handing ReducedBlurChain a callback that draws one directional pass. SetBlurLevel picks
 * the spread, repeat count and downscale that the next Render uses. InitResources must have run
 * before Render, since the chain dereferences the pool and the graphics helper made there.
 */
#include "Filters/Effect/GaussianFilter.h"

#include "Filters/Effect/BlurLevel.h"
#include "Media/ProgramLibrary.h"
#include "Filters/Effect/ReducedBlurChain.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

// Frees the pool before the graphics helper; implicit destruction, in reverse order of
// declaration, would do the opposite.
GaussianFilter::~GaussianFilter() {
  pool_.reset();
  graphics_.reset();
}

void GaussianFilter::SetBlurLevel(int32_t level) {
  const BlurLevel b = BlurLevel::Of(level);
  spread_ = b.spread;
  iterations_ = b.count;
  downscale_ = b.downscale;
}

Kestrel::ShaderSetup GaussianFilter::GetShaderSetup() { return program_library::GaussianProgram(); }

void GaussianFilter::InitResources() {
  FilterObject::InitResources();
  pool_ = std::make_unique<Kestrel::RenderPassPool>(appContext_, 4);
  graphics_ = std::make_unique<Graphics>(appContext_);
}

void GaussianFilter::Draw(const std::array<float, 4>&) {
  LLOG(ERROR) << "GaussianFilter cannot draw in a outside pass";
}

void GaussianFilter::Render(const std::array<float, 4>& viewport,
                            const std::vector<Kestrel::RenderPassItem*>& targets,
                            const Kestrel::PassAction& action) {
  // Each iteration is a horizontal and a vertical pass: 2 iterations make 4 passes. Zero or less
  // makes the chain draw the input unblurred.
  const int passes = iterations_ > 0 ? 2 * iterations_ : 0;
  const auto pass = [&](const Kestrel::RenderPassItem& target, const Kestrel::Id& source, int w, int h, int index) {
    // Mode 1 alternates, even indices horizontal; mode 2 keeps all passes horizontal, any other
    // value vertical.
    const bool horizontal = directionMode_ == 1 ? index % 2 == 0 : directionMode_ == 2;
    gfx().BeginPass(target.pass);
    SetupPipeline(gfx().PassAttrs());
    drawState_.FSTexture[0] = source;
    gfx().ApplyDrawState(drawState_);
    gfx().ApplyViewPort(0, 0, w, h, false);
    // Direction, texel size of the reduced pass, then spread. The chain keeps w and h at 1 or
    // more, so the divisions are finite.
    uniforms_ = {horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f, 1.0f / static_cast<float>(w),
                 1.0f / static_cast<float>(h), spread_, 0.0f, 0.0f, 0.0f};
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program_library::kGaussianParams.hash, uniforms_.data(),
                            program_library::kGaussianParams.byteSize);
    gfx().Draw(0, 1);
    gfx().EndPass();
  };
  ReducedBlurChain{gfx(), *graphics_, *pool_}.Render(inputTexture_, downscale_, passes, pass, viewport, targets,
                                                     action);
}

}  // namespace olmrender

// SharpenFilter, and the edge filters SobelEdgeFilter and SketchFilter.
#include <cmath>

#include "Filters/Effect/ConvolutionPrograms.h"
#include "Filters/Effect/EdgeFilters.h"
#include "Filters/Effect/SharpenFilter.h"
#include "Gfx/Gfx.h"

namespace olmrender {

namespace cp = convolution_program;

namespace {

// One output pixel in texture coordinates: 1280 x 720 gives 0.00078125 and about 0.00139. It
// depends on the viewport, so both Draw methods call it before the base draw.
void SetTexelSteps(std::array<float, 8>& params, const std::array<float, 4>& viewport) {
  params[0] = static_cast<float>(1.0 / static_cast<double>(viewport[2]));
  params[1] = static_cast<float>(1.0 / static_cast<double>(viewport[3]));
}

// One array serves two stages: floats 0 to 3 go to the vertex block and 4 to 7 to the fragment
// block, so neither may be larger than 16 bytes without running past its half.
void UploadBoth(Kestrel::Gfx& gfx, const std::array<float, 8>& params, const filter_program::Block& fragment) {
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, cp::kTexelParams.hash, params.data(), cp::kTexelParams.byteSize);
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, fragment.hash, params.data() + 4, fragment.byteSize);
}

}  // namespace

SharpenFilter::SharpenFilter() : params_(std::make_unique<std::array<float, 8>>()) {
  params_->fill(0.0f);
  (*params_)[4] = 1.0f;
}

SharpenFilter::~SharpenFilter() = default;

void SharpenFilter::Draw(const std::array<float, 4>& viewport) {
  SetTexelSteps(*params_, viewport);
  FilterObject::Draw(viewport);
}

void SharpenFilter::ApplyUniforms() { UploadBoth(gfx(), *params_, cp::kSharpenParams); }

Kestrel::ShaderSetup SharpenFilter::GetShaderSetup() { return cp::SharpenProgram(); }

template <bool sketch>
EdgeFilter<sketch>::EdgeFilter()
    : params_(std::make_unique<std::array<float, 8>>()), grey_(std::make_unique<GrayScaleFilter>()) {
  *params_ = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
}

template <bool sketch>
EdgeFilter<sketch>::~EdgeFilter() {
  passes_.reset();
  grey_.reset();
}

template <bool sketch>
void EdgeFilter<sketch>::InitResources() {
  // The grey filter and the pass pool need the app context, so they are set up here and not in the
  // constructor. Render uses the pool when it gets fewer than two targets.
  grey_->SetAppContext(appContext_);
  passes_ = std::make_unique<Kestrel::RenderPassPool>(appContext_, 2);
  FilterObject::InitResources();
}

template <bool sketch>
void EdgeFilter<sketch>::Draw(const std::array<float, 4>& viewport) {
  SetTexelSteps(*params_, viewport);
  FilterObject::Draw(viewport);
}

// Draws twice: the grey picture first, then the edges computed from it. With two or more targets
// the first takes the grey picture and the last the edges; with one, the grey pass is borrowed
// from the pool; with none, the edges also go to the default pass. The caller's pass action is not
// used.
template <bool sketch>
void EdgeFilter<sketch>::Render(const std::array<float, 4>& viewport,
                                const std::vector<Kestrel::RenderPassItem*>& targets, const Kestrel::PassAction&) {
  Kestrel::RenderPassItem* grey = targets.size() >= 2 ? targets.front() : nullptr;
  Kestrel::RenderPassItem borrowed;
  std::array<float, 4> greyViewport = viewport;
  if (!grey) {
    // A pass of the viewport's size, drawn whole.
    const int32_t w = static_cast<int32_t>(std::lround(viewport[2]));
    const int32_t h = static_cast<int32_t>(std::lround(viewport[3]));
    borrowed = passes_->Acquire(w, h, false, false, Kestrel::TextureWrapMode::ClampToEdge,
                                Kestrel::TextureFilterMode::Linear);
    grey = &borrowed;
    // The borrowed texture has no offset: a viewport of (10, 20, 300, 200) is drawn grey at (0, 0,
    // 300, 200), and the offset applies only to the final draw.
    greyViewport = {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
  }
  gfx().BeginPass(grey->pass);
  grey_->Draw(greyViewport);
  gfx().EndPass();
  // Bound after the grey pass has ended, since the next pass samples what that one wrote.
  drawState_.FSTexture[0] = grey->Texture();

  Kestrel::RenderPassItem* out = targets.empty() ? nullptr : targets.back();
  if (out)
    gfx().BeginPass(out->pass);
  else
    gfx().BeginDefaultPass();
  Draw(viewport);
  gfx().EndPass();
  // Handed back only after the edge pass that samples it has ended; a grey target supplied by the
  // caller is not put in the pool.
  if (grey == &borrowed) passes_->Add(borrowed);
}

template <bool sketch>
void EdgeFilter<sketch>::ApplyUniforms() { UploadBoth(gfx(), *params_, cp::kEdgeParams); }

template <bool sketch>
Kestrel::ShaderSetup EdgeFilter<sketch>::GetShaderSetup() {
  return sketch ? cp::SketchProgram() : cp::SobelEdgeProgram();
}

// The member definitions are in this source file, so other files can link only to the variants
// instantiated here.
template class EdgeFilter<false>;
template class EdgeFilter<true>;

}  // namespace olmrender

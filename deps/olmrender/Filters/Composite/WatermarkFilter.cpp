/*
 * Computes where the input and the watermark lie in the output and hands both rectangles, with the
 * bar colour, to one fragment program. SetWatermark stores the picture and its rectangle; the
 * texture is made there if the filter is already initialised, otherwise in InitResources. Render
 * refills the first twelve floats of the shared block on each call, and ApplyUniforms uploads it.
 * Float 12 is the hidden flag, written by its setter, so Render must leave it alone.
 */
#include "Filters/Composite/WatermarkFilter.h"

#include <cmath>

#include "Filters/Composite/BlendPrograms.h"
#include "Filters/FilterAssets.h"
#include "Gfx/Gfx.h"

namespace olmrender {

WatermarkFilter::WatermarkFilter() : params_(std::make_unique<std::array<float, 16>>()) {
  params_->fill(0.0f);
  aspectMode_ = AspectMode::EQUAL_SCREEN;
}

WatermarkFilter::~WatermarkFilter() { watermark_.Release(); }

void WatermarkFilter::SetWatermark(const std::shared_ptr<ImageAsset>& asset, const std::array<float, 4>& rect) {
  watermarkAsset_ = asset;
  watermarkRect_ = rect;
  if (IsInited()) CreateWatermark();
}

void WatermarkFilter::InitResources() {
  FilterObject::InitResources();
  if (watermarkAsset_) CreateWatermark();
}

void WatermarkFilter::CreateWatermark() {
  // Slot 1 is the watermark; slot 0 belongs to the input.
  drawState_.FSTexture[1] =
      watermark_.Make(gfx(), [this] { return CreateFilterTexture(gfx(), watermarkAsset_.get(), true); });
}

void WatermarkFilter::Render(const std::array<float, 4>& viewport,
                             const std::vector<Kestrel::RenderPassItem*>& targets, const Kestrel::PassAction& action) {
  // Without a valid input the ratio falls back to 1, a centred square.
  double tw = 1.0, th = 1.0;
  if (drawState_.FSTexture[0].IsValid()) {
    const Kestrel::TextureSetup input = gfx().QueryTextureSetup(drawState_.FSTexture[0]);
    tw = input.Width;
    th = input.Height;
  }
  const double W = viewport[2], H = viewport[3];
  const double r = tw / th;
  // The width the input would have at full output height. A 1600 x 900 input in 800 x 800 gives
  // about 1422, too wide, so the height shrinks to 450 and v runs from 0.21875 to 0.78125. A 400 x
  // 800 input gives 400, so u runs from 0.25 to 0.75. An equal ratio leaves no bars.
  const double f = H * r;
  double cw = W, ch = H;
  if (f > W) {
    ch = std::round(W / r);
  } else if (f < W) {
    cw = std::round(f);
  }
  const float fw = static_cast<float>(cw), fh = static_cast<float>(ch);
  const float vw = viewport[2], vh = viewport[3];
  const float mu = (1.0f - fw / vw) * 0.5f, mv = (1.0f - fh / vh) * 0.5f;
  std::array<float, 16>& p = *params_;
  p[0] = mu;
  p[1] = mv;
  p[2] = mu + fw / vw;
  p[3] = mv + fh / vh;
  const std::array<float, 4>& m = watermarkRect_;
  p[4] = m[0] / vw;
  p[5] = m[1] / vh;
  p[6] = (m[0] + m[2]) / vw;
  p[7] = (m[1] + m[3]) / vh;
  const Kestrel::Color bar = (action.Flags & Kestrel::PassAction::ClearC0) ? action.Color[0] : Kestrel::Color();
  p[8] = bar.r;
  p[9] = bar.g;
  p[10] = bar.b;
  p[11] = bar.a;
  // The caller's clear colour reaches the picture only through floats 8 to 11; its pass action is
  // not passed on.
  FilterObject::Render(viewport, targets, Kestrel::PassAction());
}

void WatermarkFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, blend_program::kWatermarkParams.hash, params_->data(),
                          blend_program::kWatermarkParams.byteSize);
}

Kestrel::ShaderSetup WatermarkFilter::GetShaderSetup() { return blend_program::WatermarkProgram(); }

}  // namespace olmrender

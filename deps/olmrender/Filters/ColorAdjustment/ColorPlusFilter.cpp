/*
 * Draws the texture its handle produced from the latest frame, not the texture the caller passes
 * in. UpdateTextures has to run first: it readies the handle through ConstructColorPlus and
 * processes the frame, and SetInputTexture then binds the result. The setters only store values;
 * the work they cause waits for the next UpdateTextures.
 */
#include "Filters/ColorAdjustment/ColorPlusFilter.h"

#include "Algo/ColorPlusHandle.h"
#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

ColorPlusFilter::ColorPlusFilter()
    : handle_(std::make_shared<ColorPlusHandle>(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO,
                                                AlgoAccelType::AUTO)) {}

ColorPlusFilter::~ColorPlusFilter() { handle_.reset(); }

// Reads the handle's mode, so a value given to SetColorPlusMode shows here only once a later frame
// has passed through ConstructColorPlus.
ColorPlusMode ColorPlusFilter::GetColorPlusMode() const { return handle_->mode_; }

void ColorPlusFilter::SetCopyMode(CopyMode mode) {
  if (mode == handle_->copyMode_) return;
  handle_->copyMode_ = mode;
  handle_->initialised_ = false;
}

CopyMode ColorPlusFilter::GetCopyMode() const { return handle_->copyMode_; }
ImageTransferType ColorPlusFilter::GetImageTransferType() const { return handle_->transferType_; }
AlgoAccelType ColorPlusFilter::GetAlgoAccelType() const { return handle_->accelType_; }

void ColorPlusFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                     const std::vector<Kestrel::RenderPassItem>& passes) {
  if (passes.empty() || textures.empty() || !textures.front().IsValid()) {
    LLOG(VERBOSE) << "Invalid RenderPassItems.";
    return;
  }
  const Kestrel::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  // The algorithms work on even sizes.
  const int width = setup.Width - setup.Width % 2;
  // The odd row goes the same way as the odd column: a 1921 x 1081 source is processed as 1920 x
  // 1080.
  const int height = setup.Height - setup.Height % 2;
  ConstructColorPlus(width, height);
  // On failure the result keeps the previous frame; the handle has logged why.
  handle_->Process(gfx(), textures.front(), passes.front());
  FilterObject::UpdateTextures(textures);
}

void ColorPlusFilter::ConstructColorPlus(int width, int height) {
  if (handle_->GetWidth() == width && handle_->GetHeight() == height && handle_->mode_ == wantedMode_ &&
      handle_->copyMode_ == constructedCopyMode_)
    return;
  // The wanted mode goes in before Init, so that initialisation already sees it.
  handle_->mode_ = wantedMode_;
  const bool initResult = handle_->Init(appContext_, width, height, version_);
  CHECK(initResult);
  constructedCopyMode_ = handle_->copyMode_;
}

void ColorPlusFilter::SetInputTexture(const Kestrel::Id&) {
  const Kestrel::Id result = handle_->ResultTexture();
  // Binding before a frame has given the handle a result trips the CHECK.
  if (!result.IsValid()) CHECK(false);
  drawState_.FSTexture[0] = result;
}

Kestrel::ShaderSetup ColorPlusFilter::GetShaderSetup() { return tone_program::ColorPlusProgram(); }

}  // namespace olmrender

#include "Filters/ColorAdjustment/ColorRestorationUnderWaterFilter.h"

#include "Algo/AccelerationBuffer.h"
#include "Algo/BufferPadding.h"
#include "Algo/ColorRestorationUnderWaterHandle.h"
#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

ColorRestorationUnderWaterFilter::ColorRestorationUnderWaterFilter()
    : ColorRestorationUnderWaterFilter(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO, AlgoAccelType::AUTO,
                                       std::string()) {}

ColorRestorationUnderWaterFilter::ColorRestorationUnderWaterFilter(CopyMode copyMode, ImageTransferType transferType,
                                                                   AlgoAccelType accelType, const std::string& lutPath)
    : handle_(std::make_shared<ColorRestorationUnderWaterHandle>(copyMode, transferType, accelType)),
      lutPath_(lutPath) {}

ColorRestorationUnderWaterFilter::~ColorRestorationUnderWaterFilter() = default;

void ColorRestorationUnderWaterFilter::SetPanoramaTexture(bool panorama) {
  LLOG(INFO) << "set isPanoramaTexture_ : " << (isPanoramaTexture_ ? 1 : 0);
  isPanoramaTexture_ = panorama;
}

void ColorRestorationUnderWaterFilter::SetCopyMode(CopyMode mode) { handle_->SetCopyMode(mode); }
CopyMode ColorRestorationUnderWaterFilter::GetCopyMode() const { return handle_->GetCopyMode(); }
ImageTransferType ColorRestorationUnderWaterFilter::GetImageTransferType() const {
  return handle_->GetImageTransferType();
}
AlgoAccelType ColorRestorationUnderWaterFilter::GetAlgoAccelType() const { return handle_->GetAlgoAccelType(); }
void ColorRestorationUnderWaterFilter::SetCorrectionStrength(float value) { handle_->SetStrength(value); }
void ColorRestorationUnderWaterFilter::SetCorrectionOffset(float value) { handle_->SetOffset(value); }
std::array<float, 4> ColorRestorationUnderWaterFilter::GetCorrectionState() const {
  return handle_->GetCorrectionState();
}
void ColorRestorationUnderWaterFilter::SetCorrectionState(const std::array<float, 4>& state) {
  handle_->SetCorrectionState(state);
}

std::array<int, 3> ColorRestorationUnderWaterFilter::WorkingLayout(int w, int h, bool panorama) {
  int pw = 0, ph = 0;
  PaddingType padding = PaddingType::NONE;
  if (panorama) {
    pw = std::min(w, h) / 8;
    if ((w + pw) % 8 != 0) pw += 8 - (w + pw) % 8;
    padding = PaddingType::REPEAT;
  } else if (w % 8 != 0 || h % 8 != 0) {
    pw = 8 - w % 8;
    ph = 8 - h % 8;
    padding = PaddingType::MIRROR;
  }
  int width = w + pw;
  if (width < 32) {
    width = 32;
    if (pw != 0 && ph == 0) padding = PaddingType::NONE;
  }
  int height = h + ph;
  if (height < 32) {
    height = 32;
    if (ph != 0 && pw == 0) padding = PaddingType::NONE;
  }
  return {width, height, static_cast<int>(padding)};
}

void ColorRestorationUnderWaterFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                                      const std::vector<Kestrel::RenderPassItem>& passes) {
  if (passes.empty() || textures.empty()) {
    LLOG(ERROR) << "Invalid RenderPassItems.";
    return;
  }
  const bool sourceChanged = srcSerialId_ != prevSrcSerialId_;
  const Kestrel::TextureSetup input = gfx().QueryTextureSetup(textures[0]);
  const int w = input.Width, h = input.Height;
  const std::array<int, 3> layout = WorkingLayout(w, h, isPanoramaTexture_);
  if (handle_->Init(appContext_, layout[0], layout[1], lutPath_, layout[2])) {
    handle_->Process(gfx(), textures[0], passes[0], sourceChanged);
    frameProcessed_ = true;
  } else {
    LLOG(ERROR) << "ColorRestorationUnderWaterFilter :ColorRestorationUnderWaterFilter handle init failed";
    frameProcessed_ = false;
  }
  FilterObject::UpdateTextures(textures);
  srcWidth_ = w;
  srcHeight_ = h;
  workWidth_ = layout[0];
  workHeight_ = layout[1];
  paddingType_ = layout[2];
}

void ColorRestorationUnderWaterFilter::SetInputTexture(const Kestrel::Id& texture) {
  if (!frameProcessed_) {
    drawState_.FSTexture[0] = texture;
    return;
  }
  const std::shared_ptr<AccelerationBuffer>& output = handle_->OutputBuffer();
  // The handle processed a frame: its output texture must exist.
  if (!output || !output->GetKestrelID().IsValid()) CHECK(false);
  drawState_.FSTexture[0] = output->GetKestrelID();
}

void ColorRestorationUnderWaterFilter::Render(const std::array<float, 4>& viewport,
                                              const std::vector<Kestrel::RenderPassItem*>& targets,
                                              const Kestrel::PassAction& action) {
  const glm::mat4 crop = frameProcessed_
                             ? ResolvePaddedTexCropMat(workWidth_, workHeight_, srcWidth_, srcHeight_, paddingType_)
                             : glm::mat4(1.0f);
  SetTextureTransform(crop);
  FilterObject::Render(viewport, targets, action);
}

Kestrel::ShaderSetup ColorRestorationUnderWaterFilter::GetShaderSetup() {
  return tone_program::ColorPlusProgram();
}

}  // namespace olmrender

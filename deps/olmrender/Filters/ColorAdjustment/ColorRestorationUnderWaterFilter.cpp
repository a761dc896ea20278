/*
 * Sends each frame through a handle that works on a padded size, then draws the handle's output
 * with the padding cropped off. UpdateTextures derives the layout, initialises the handle for it,
 * processes the frame and keeps the sizes in the record. SetInputTexture and Render follow and
 * depend on that: both look at frameProcessed_ to choose between the handle's output with a crop
 * and the plain input without one. Most other methods pass straight through to the handle.
 */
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
    : record_(std::make_unique<Record>()) {
  // The handle is not given the table path here; the path stays in the record and is passed with
  // each Init call in UpdateTextures.
  record_->handle = std::make_shared<ColorRestorationUnderWaterHandle>(copyMode, transferType, accelType);
  record_->lutPath = lutPath;
}

// The handle first, then the path and the record.
ColorRestorationUnderWaterFilter::~ColorRestorationUnderWaterFilter() {
  record_->handle.reset();
  record_.reset();
}

std::array<int, 5> ColorRestorationUnderWaterFilter::LastLayout() const {
  // Five zeros until a frame has reached the end of UpdateTextures. A 1000 x 500 panorama then
  // gives 1000, 500, 1064, 500 and the REPEAT value.
  const Record& r = *record_;
  return {r.srcWidth, r.srcHeight, r.workWidth, r.workHeight, r.paddingType};
}

void ColorRestorationUnderWaterFilter::SetPanoramaTexture(bool panorama) {
  LLOG(INFO) << "set isPanoramaTexture_ : " << (isPanoramaTexture_ ? 1 : 0);
  isPanoramaTexture_ = panorama;
}

void ColorRestorationUnderWaterFilter::SetCopyMode(CopyMode mode) { record_->handle->SetCopyMode(mode); }
CopyMode ColorRestorationUnderWaterFilter::GetCopyMode() const { return record_->handle->GetCopyMode(); }
ImageTransferType ColorRestorationUnderWaterFilter::GetImageTransferType() const {
  return record_->handle->GetImageTransferType();
}
AlgoAccelType ColorRestorationUnderWaterFilter::GetAlgoAccelType() const { return record_->handle->GetAlgoAccelType(); }
void ColorRestorationUnderWaterFilter::SetCorrectionStrength(float value) { record_->handle->SetStrength(value); }
void ColorRestorationUnderWaterFilter::SetCorrectionOffset(float value) { record_->handle->SetOffset(value); }
std::array<float, 4> ColorRestorationUnderWaterFilter::GetCorrectionState() const {
  return record_->handle->GetCorrectionState();
}
void ColorRestorationUnderWaterFilter::SetCorrectionState(const std::array<float, 4>& state) {
  record_->handle->SetCorrectionState(state);
}

std::array<int, 3> ColorRestorationUnderWaterFilter::WorkingLayout(int w, int h, bool panorama) {
  int pw = 0, ph = 0;
  PaddingType padding = PaddingType::NONE;
  if (panorama) {
    // A panorama is padded in width only, by an eighth of the shorter side, then up to the next
    // multiple of 8. For 1000 x 500, pw starts at 62; 1062 leaves a remainder of 6, so pw becomes
    // 64 and the width 1064.
    pw = std::min(w, h) / 8;
    if ((w + pw) % 8 != 0) pw += 8 - (w + pw) % 8;
    padding = PaddingType::REPEAT;
  } else if (w % 8 != 0 || h % 8 != 0) {
    // One uneven side pads both, and a side that is already a multiple of 8 gains a full 8: 100 x
    // 64 becomes 104 x 72.
    pw = 8 - w % 8;
    ph = 8 - h % 8;
    padding = PaddingType::MIRROR;
  }
  int width = w + pw;
  if (width < 32) {
    width = 32;
    // Raising the width to 32 cancels padding that was in width alone. A 20 x 10 panorama gets pw
    // 4 and a width of 24, which is lifted to 32 with type NONE.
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
  // Returning here leaves frameProcessed_ and the record as the last frame set them, so a
  // following draw still pairs that frame's output with its own crop.
  if (passes.empty() || textures.empty()) {
    LLOG(ERROR) << "Invalid RenderPassItems.";
    return;
  }
  const bool sourceChanged = srcSerialId_ != prevSrcSerialId_;
  const Kestrel::TextureSetup input = gfx().QueryTextureSetup(textures[0]);
  const int w = input.Width, h = input.Height;
  const std::array<int, 3> layout = WorkingLayout(w, h, isPanoramaTexture_);
  // Init runs on every frame with the current layout, so a new source size or a switched panorama
  // flag takes effect without any separate reset.
  if (record_->handle->Init(appContext_, layout[0], layout[1], record_->lutPath, layout[2])) {
    record_->handle->Process(gfx(), textures[0], passes[0], sourceChanged);
    frameProcessed_ = true;
  } else {
    LLOG(ERROR) << "ColorRestorationUnderWaterFilter :ColorRestorationUnderWaterFilter handle init failed";
    // With the flag down, SetInputTexture binds the source itself and Render uses the identity, so
    // the picture is drawn uncorrected.
    frameProcessed_ = false;
  }
  FilterObject::UpdateTextures(textures);
  Record& r = *record_;
  r.srcWidth = w;
  r.srcHeight = h;
  r.workWidth = layout[0];
  r.workHeight = layout[1];
  r.paddingType = layout[2];
}

void ColorRestorationUnderWaterFilter::SetInputTexture(const Kestrel::Id& texture) {
  if (!frameProcessed_) {
    drawState_.FSTexture[0] = texture;
    return;
  }
  const std::shared_ptr<AccelerationBuffer>& output = record_->handle->OutputBuffer();
  // The handle processed a frame: its output texture must exist.
  if (!output || !output->GetKestrelID().IsValid()) CHECK(false);
  drawState_.FSTexture[0] = output->GetKestrelID();
}

void ColorRestorationUnderWaterFilter::Render(const std::array<float, 4>& viewport,
                                              const std::vector<Kestrel::RenderPassItem*>& targets,
                                              const Kestrel::PassAction& action) {
  const Record& r = *record_;
  // The crop fits only the padded output. The plain input has no padding, so cropping it would cut
  // into the picture. The transform must be set before the base class draws.
  const glm::mat4 crop =
      frameProcessed_ ? ResolvePaddedTexCropMat(r.workWidth, r.workHeight, r.srcWidth, r.srcHeight, r.paddingType)
                      : glm::mat4(1.0f);
  SetTextureTransform(crop);
  FilterObject::Render(viewport, targets, action);
}

Kestrel::ShaderSetup ColorRestorationUnderWaterFilter::GetShaderSetup() {
  // The same program as ColorPlusFilter's suffices, since the handle has already changed the
  // colours and the crop arrives through the texture transform.
  return tone_program::ColorPlusProgram();
}

}  // namespace olmrender

/*
 * Keeps an underwater correction, its frame queue and its buffers matched to the frame size,
 * padding and copy mode, and runs one frame at a time through them in CPU memory. Init must
 * succeed before Process, which uses the queue and buffers without testing them. The setters do no
 * work themselves: a new copy mode clears initialized_ for the next Init, and a new strength or
 * offset raises a flag that the next Process acts on. The correction state is mirrored in members,
 * so it outlives the algorithm object that Init replaces.
 */
#include "Algo/ColorRestorationUnderWaterHandle.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Algo/AccelerationBuffer.h"
#include "Algo/AcclerationBufferQueue.h"
#include "Algo/AlgoHandleSettings.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

constexpr int kQueueUsage = 9;          // render target with a pass
constexpr int kCpuOutputUsage = 6;      // uploaded by the CPU, sampled by shaders
constexpr int kSharedOutputUsage = 14;  // written by the algorithm on the GPU
constexpr int kFormat = 13;

bool UnderwaterSupported(int computeType) { return ulv::UnderwaterCorrection::IsSupported(computeType); }

}  // namespace

ColorRestorationUnderWaterHandle::ColorRestorationUnderWaterHandle(CopyMode copyMode, ImageTransferType transferType,
                                                                   AlgoAccelType accelType)
    : copyMode_(copyMode),
      transferType_(transferType),
      accelType_(accelType) {}

ColorRestorationUnderWaterHandle::~ColorRestorationUnderWaterHandle() = default;

// The copy mode sets the length of the queue, so a real change needs a full Init; setting the same
// mode again keeps everything.
void ColorRestorationUnderWaterHandle::SetCopyMode(CopyMode mode) {
  if (mode == copyMode_) return;
  copyMode_ = mode;
  initialized_ = false;
}

// The flag is only raised here, never lowered: going from 1.0 to 0.5 and back before the next
// frame still causes a reset. A NaN on either side counts as a change.
void ColorRestorationUnderWaterHandle::SetStrength(float value) {
  if (value != strength_ || std::isnan(value) || std::isnan(strength_)) parametersChanged_ = true;
  strength_ = value;
}

void ColorRestorationUnderWaterHandle::SetOffset(float value) {
  if (value != offset_ || std::isnan(value) || std::isnan(offset_)) parametersChanged_ = true;
  offset_ = value;
}

// Four zeros until a frame has succeeded or SetCorrectionState was called.
std::array<float, 4> ColorRestorationUnderWaterHandle::GetCorrectionState() const {
  return {stateScalar_, stateVector_[0], stateVector_[1], stateVector_[2]};
}

// Only stores the state; the next full Init hands it to the correction. On a handle that is
// already running, the next successful frame overwrites it.
void ColorRestorationUnderWaterHandle::SetCorrectionState(const std::array<float, 4>& state) {
  stateScalar_ = state[0];
  stateVector_ = {state[1], state[2], state[3]};
  stateValid_ = true;
}

bool ColorRestorationUnderWaterHandle::Init(Kestrel::AppContext* appContext, int width, int height,
                                            const std::string& lutPath, int paddingType) {
  if (initialized_ && width == width_ && height == height_ && paddingType == paddingType_) return true;
  width_ = width;
  height_ = height;
  paddingType_ = paddingType;
  // Cleared first and set again only at the very end, so a failure at any step makes the next call
  // start over.
  initialized_ = false;
  // Settled before anything is built, since the queue and both buffers take their type from it and
  // the correction its compute type.
  const ResolvedAlgoSettings resolved = ResolveAlgoSettings(accelType_, transferType_, &UnderwaterSupported);

  // The enum value itself becomes the queue's buffer count below, so other modes are refused
  // before they can be used as one.
  if (copyMode_ != CopyMode::DOUBLEBUFFER_COPY && copyMode_ != CopyMode::DIRECTLY_COPY) {
    LLOG(WARNING) << "BufferQueue init failed.";
    return false;
  }
  bufferQueue_ = std::make_shared<AcclerationBufferQueue>(static_cast<int>(copyMode_));
  if (!bufferQueue_->Init(width, height, kQueueUsage, resolved.bufferType, appContext, paddingType)) {
    LLOG(WARNING) << "BufferQueue init failed.";
    return false;
  }
  // Has the same usage as the queue's buffers, because it too is filled by a pass and later read
  // back with DownloadData.
  resetBuffer_ = std::make_shared<AccelerationBuffer>(width, height, kQueueUsage, kFormat, resolved.bufferType);
  if (!resetBuffer_->Init(appContext)) {
    LLOG(WARNING) << "resetBuffer_ init failed.";
    return false;
  }
  // What a reset makes the correction process: a cleared frame.
  Kestrel::Gfx& gfx = *appContext->gfx();
  // The pass draws nothing; its clear action alone fills the buffer with zeros. Later code only
  // reads the buffer, so once per Init is enough.
  gfx.BeginPassWithAction(resetBuffer_->GetPassID(), Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
  gfx.EndPass();

  bool outputReady = false;
  switch (transferType_) {
    case ImageTransferType::AHARDWAREBUFFER:
    case ImageTransferType::CVPIXELBUFFER:
      outputBuffer_ =
          std::make_shared<AccelerationBuffer>(width, height, kSharedOutputUsage, kFormat, resolved.bufferType);
      outputReady = outputBuffer_->Init(appContext);
      break;
    case ImageTransferType::CPUMEM:
      outputBuffer_ = std::make_shared<AccelerationBuffer>(width, height, kCpuOutputUsage, kFormat, resolved.bufferType);
      outputReady = outputBuffer_->Init(appContext);
      // Process copies width * height * 4 bytes straight into these matrices, so their size and
      // type must match the buffers.
      inputImage_.create(height, width, CV_8UC4);
      outputImage_.create(height, width, CV_8UC4);
      break;
    default:
      CHECK(false) << "not support image transfer type:" << transferType_;
  }
  if (!outputReady) {
    LLOG(WARNING) << "outputBuffer_ init failed.";
    return false;
  }
  LLOG(INFO) << "image transfer type:" << transferType_ << " copy mode:" << copyMode_
             << " algo accel type:" << accelType_;

  underWaterCorrection_ = ulv::UnderwaterCorrection();
  const ulv::aError opened = underWaterCorrection_.Open(width, height, resolved.computeType);
  if (!opened.ok()) {
    LLOG(ERROR) << "UnderwaterCorrection Open failed. Width:" << width << " Height:" << height
                << " ComputeType:" << static_cast<ulv::eComputeType>(resolved.computeType);
    return false;
  }
  // Must agree with the swap test in Process: the buffers hold RGBA, which Vulkan takes as it is,
  // while the other types get their channels swapped to BGRA and back.
  underWaterCorrection_.SetPixelFormat(accelType_ == AlgoAccelType::VULKAN ? ulv::RGBA32 : ulv::BGRA32);
  if (!lutPath.empty() && !underWaterCorrection_.LoadLut(lutPath).ok()) {
    LLOG(ERROR) << "UnderwaterCorrection load lut failed: " << lutPath;
    return false;
  }
  underWaterCorrection_.SetStrengthParams({strength_, offset_});
  // Skipped while no state exists, as the zeros in the members would otherwise replace the
  // correction's own starting values.
  if (stateValid_) underWaterCorrection_.SetCorrectionState(stateScalar_, stateVector_);
  initialized_ = true;
  return true;
}

// Works on the member matrices, so inputImage_ has to be filled first. A status of -20 repeats the
// call with the same input.
ulv::aError ColorRestorationUnderWaterHandle::RunCorrection() {
  ulv::aError status;
  do {
    status = underWaterCorrection_.ProcessVideoFrame(inputImage_, outputImage_);
  } while (status.code == -20);
  return status;
}

bool ColorRestorationUnderWaterHandle::Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture,
                                               const Kestrel::RenderPassItem& pass, bool sourceChanged) {
  // Drops copies of the old source that still wait in the queue; with two buffers the next one
  // acquired would otherwise be such a frame.
  if (sourceChanged) bufferQueue_->Reset();
  while (bufferQueue_->GetFreeCount() > 0) bufferQueue_->Blit(inputTexture, pass.pass, gfx, false, nullptr);
  const std::shared_ptr<BufferItem> item = bufferQueue_->AcquireFilled();
  if (!item) return false;
  // Set before the reset run below, so that this run already uses the new values.
  underWaterCorrection_.SetStrengthParams({strength_, offset_});
  // The GPU-shared transfers process no frame.
  if (transferType_ != ImageTransferType::CPUMEM) CHECK(false);
  const int bytes = width_ * height_ * 4;
  const bool swap = accelType_ != AlgoAccelType::VULKAN;
  // The cleared frame goes through the correction and its result is ignored; then Reset follows.
  // This has to come before the real frame is downloaded, because both use inputImage_. No channel
  // swap is needed, as zeros read the same in either order.
  if (sourceChanged || parametersChanged_) {
    resetBuffer_->DownloadData(inputImage_.data, bytes);
    RunCorrection();
    underWaterCorrection_.Reset();
  }
  item->buffer->DownloadData(inputImage_.data, bytes);
  // Swaps the first and third byte in place: a pixel of 10, 20, 30, 255 becomes 30, 20, 10, 255.
  if (swap) cv::cvtColor(inputImage_, inputImage_, cv::COLOR_RGBA2BGRA);
  const ulv::aError status = RunCorrection();
  bool result = false;
  if (!status.ok()) {
    LLOG(ERROR) << "underWaterCorrection_.ProcessVideoFrame failed. errorString:" << status.ToString();
  } else {
    if (swap) cv::cvtColor(outputImage_, outputImage_, cv::COLOR_BGRA2RGBA);
    outputBuffer_->UploadData(outputImage_.data, bytes);
    outputBuffer_->MakeToShaderSampled();
    underWaterCorrection_.GetCorrectionState(&stateScalar_, &stateVector_);
    // Lowered only after a successful frame, so a failed one leaves the reset to be repeated next
    // time.
    parametersChanged_ = false;
    stateValid_ = true;
    result = true;
  }
  bufferQueue_->Release(item);
  return result;
}

}  // namespace olmrender

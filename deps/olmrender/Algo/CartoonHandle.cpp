/*
 * Runs a cartoon style over frames through a queue of read-back buffers and one output buffer.
 * Init resolves the settings, builds the queue, the output buffer and, for CPUMEM, two images,
 * then opens the algorithm. Process fills the free buffers, takes the oldest filled one and, for
 * CPUMEM, downloads, converts, stylises and uploads it. Init has to succeed before Process, which
 * uses the queue and buffers unchecked.
 */
#include "Algo/CartoonHandle.h"

#include <opencv2/imgproc.hpp>

#include "Algo/AccelerationBuffer.h"
#include "Algo/AcclerationBufferQueue.h"
#include "Algo/AlgoHandleSettings.h"
#include "cartoon/cartoon_style.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The sum of the usage bits CPU_READ 1 and GPU_RENDER 8; the next constant adds CPU_WRITE 2 and
// GPU_SAMPLING 4.
constexpr int kQueueUsage = 9;   // render target with a pass
constexpr int kOutputUsage = 6;  // uploaded by the CPU, sampled by shaders
constexpr int kFormat = 13;

bool CartoonSupported(int computeType) { return ulv::CartoonStyle::IsSupported(computeType); }

}  // namespace

CartoonHandle::CartoonHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : copyMode_(copyMode), transferType_(transferType), accelType_(accelType) {}

CartoonHandle::~CartoonHandle() = default;

void CartoonHandle::SetCopyMode(CopyMode mode) {
  if (mode == copyMode_) return;
  copyMode_ = mode;
  // Nothing is rebuilt yet; clearing the flag makes the next Init do it even for an unchanged
  // size.
  initialized_ = false;
}

bool CartoonHandle::Init(Kestrel::AppContext* appContext, int width, int height) {
  if (initialized_ && width == width_ && height == height_) return true;
  width_ = width;
  height_ = height;
  initialized_ = false;
  // Overwrites both members, so a later Init starts from the resolved values, not from AUTO.
  const ResolvedAlgoSettings resolved = ResolveAlgoSettings(accelType_, transferType_, &CartoonSupported);

  if (copyMode_ != CopyMode::DOUBLEBUFFER_COPY && copyMode_ != CopyMode::DIRECTLY_COPY) {
    LLOG(WARNING) << "BufferQueue init failed.";
    return false;
  }
  // The mode's number is the capacity: DIRECTLY_COPY gives one buffer, DOUBLEBUFFER_COPY two.
  bufferQueue_ = std::make_shared<AcclerationBufferQueue>(static_cast<int>(copyMode_));
  if (!bufferQueue_->Init(width, height, kQueueUsage, resolved.bufferType, appContext, 0)) {
    LLOG(WARNING) << "BufferQueue init failed.";
    return false;
  }
  bool outputReady = false;
  switch (transferType_) {
    case ImageTransferType::AHARDWAREBUFFER:
    case ImageTransferType::CVPIXELBUFFER:
      outputBuffer_ = std::make_shared<AccelerationBuffer>(width, height, kOutputUsage, kFormat, resolved.bufferType);
      outputReady = outputBuffer_->Init(appContext);
      break;
    case ImageTransferType::CPUMEM:
      outputBuffer_ = std::make_shared<AccelerationBuffer>(width, height, kOutputUsage, kFormat, resolved.bufferType);
      outputReady = outputBuffer_->Init(appContext);
      inputImage_ = cv::Mat::zeros(height, width, CV_8UC4);
      outputImage_ = cv::Mat::zeros(height, width, CV_8UC4);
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
  cartoonType_ = std::make_unique<ulv::CartoonStyle>();
  const ulv::aError opened = cartoonType_->open(resolved.computeType);
  if (!opened.ok()) {
    LLOG(ERROR) << "Cartoon open failed. errorInfo:" << opened.ToString();
    return false;
  }
  cartoonType_->SetPixelFormat(ulv::BGRA32);
  // Set last, so after a failure at an earlier step the next Init starts over.
  initialized_ = true;
  return true;
}

// With two buffers the first call copies its frame into both and processes the first copy; the
// second call fills the freed buffer with frame 2 but takes the other copy of frame 1, so output
// runs one frame behind.
bool CartoonHandle::Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& pass) {
  while (bufferQueue_->GetFreeCount() > 0) bufferQueue_->Blit(inputTexture, pass.pass, gfx, false, nullptr);
  const std::shared_ptr<BufferItem> item = bufferQueue_->AcquireFilled();
  if (!item) return false;
  bool result = false;
  if (transferType_ == ImageTransferType::CPUMEM) {
    const int bytes = width_ * height_ * 4;
    item->buffer->DownloadData(inputImage_.data, bytes);
    // Size and type stay the same, so the conversion reuses the image's memory; the algorithm was
    // set to BGRA32 while the buffers hold RGBA.
    cv::cvtColor(inputImage_, inputImage_, cv::COLOR_RGBA2BGRA);
    ulv::aError status;
    do {
      // Status -20 repeats the call with the same input; any other code ends the loop.
      status = cartoonType_->CartoonFrame(inputImage_, &outputImage_);
    } while (status.code == -20);
    if (!status.ok()) {
      LLOG(ERROR) << "cartoonType_->CartoonFrame failed. errorString:" << status.ToString();
    } else {
      cv::cvtColor(outputImage_, outputImage_, cv::COLOR_BGRA2RGBA);
      outputBuffer_->UploadData(outputImage_.data, bytes);
      outputBuffer_->MakeToShaderSampled();
      result = true;
    }
  } else {
    outputBuffer_->MakeToShaderSampled();
    result = true;
  }
  // Reached after a failed frame too; skipping it would leave the queue a buffer short.
  bufferQueue_->Release(item);
  return result;
}

}  // namespace olmrender

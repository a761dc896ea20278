/*
 * Moves a frame between GPU buffers and CPU matrices around two library algorithms, each switched
 * on by the mode. Init settles where the algorithms run and how images travel first, because the
 * queue, the algorithms and the result buffers are built from those answers. Process refills the
 * queue, takes one filled buffer and runs the HDR step before the denoise step, stopping at the
 * first that fails. The finished image ends in finalResultBuffer_, whose texture ResultTexture
 * returns, so Init has to succeed before either of them is used.
 */
#include "Algo/ColorPlusHandle.h"

#include "Algo/AccelerationBuffer.h"
#include "Algo/AcclerationBufferQueue.h"
#include "Gfx/Gfx.h"
#include "hpc/ulv_common.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"

namespace olmrender {

namespace {

constexpr int kPixelFormatBGRA32 = 3;
// The result buffers' format argument; the buffers hold RGBA bytes.
constexpr int kBufferFormat = 13;

// HDR_DENOISE satisfies both tests, so that mode opens and runs both algorithms; NONE satisfies
// neither.
bool HasHdr(ColorPlusMode mode) { return mode == ColorPlusMode::HDR_DENOISE || mode == ColorPlusMode::HDR; }
bool HasDenoise(ColorPlusMode mode) { return mode == ColorPlusMode::HDR_DENOISE || mode == ColorPlusMode::DENOISE; }

}  // namespace

// Only stores the three choices. AUTO stays in the fields until Init replaces it with a concrete
// type.
ColorPlusHandle::ColorPlusHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : copyMode_(copyMode), transferType_(transferType), accelType_(accelType) {}

// The members go in reverse order: the queue, the denoiser, the HDR
// algorithm, the result buffers, then the images.
ColorPlusHandle::~ColorPlusHandle() = default;

bool ColorPlusHandle::Init(Kestrel::AppContext* appContext, int width, int height, ColorPlusVersion version) {
  // Clearing the public initialised_ is what forces a rebuild at an unchanged size and version,
  // for example after mode_ was switched.
  if (initialised_ && width == width_ && height == height_ && version == version_) return true;
  CHECK(mode_ != ColorPlusMode::NONE);
  // Stored before anything is built, because CreateResults reads width_ and height_ from the
  // members instead of taking them as arguments.
  version_ = version;
  width_ = width;
  height_ = height;
  // The resolved type overwrites the member, as do the fallbacks below, so a later Init starts
  // from the settled choice and not from AUTO.
  if (accelType_ == AlgoAccelType::AUTO) accelType_ = AlgoUtil::GetDefaultAlgoAccelType();
  if (transferType_ == ImageTransferType::AUTO) transferType_ = AlgoUtil::GetDefaultImageTransferType();
  const int ulvVersion = static_cast<int>(version);
  CHECK(ulv::singleImageHdr::AlgVer::V1 == ulvVersion || ulv::singleImageHdr::AlgVer::V2 == ulvVersion);

  int computeType = AlgoUtil::ConvertAlgoAccelType(accelType_);
  // computeType was already derived from accelType_, so a fallback has to replace both, and the
  // transfer type with them, to keep the three consistent.
  const auto useCpu = [&] {
    accelType_ = AlgoAccelType::CPU;
    computeType = ulv::CPU;
    transferType_ = ImageTransferType::CPUMEM;
  };
  if (!ulv::singleImageHdr::IsSupported(computeType)) {
    LLOG(WARNING) << "accel algo type: " << accelType_ << " not support, use cpu";
    useCpu();
  }
  if (transferType_ == ImageTransferType::AHARDWAREBUFFER && !ulv::vulkan_feature::VulkanSupportGlShare()) {
    LLOG(WARNING) << "vulkan with gl share not support, use cpu memory transfer image";
    transferType_ = ImageTransferType::CPUMEM;
  }
  // Runs after the sharing test because that test may have changed the pair. VULKAN with
  // AHARDWAREBUFFER but no GL sharing first becomes VULKAN with CPUMEM, and only if that pair is
  // refused does everything drop to the CPU.
  if (!AlgoUtil::IsTransferTypeCompatible(accelType_, transferType_)) {
    LLOG(WARNING) << "accel algo type: " << accelType_ << ", image transfer type: " << transferType_
                  << ", not compatibility, use cpu";
    useCpu();
  }
  // Converted only now, so that the queue and the result buffers get the type left after all
  // fallbacks.
  const int bufferType = AlgoUtil::ConvertImageTransferType(transferType_);

  // The argument is the number of buffers in the ring. A copy mode other than these two creates no
  // queue, and a first Init then returns false at the null test below.
  if (copyMode_ == CopyMode::DOUBLEBUFFER_COPY) queue_ = std::make_shared<AcclerationBufferQueue>(2);
  if (copyMode_ == CopyMode::DIRECTLY_COPY) queue_ = std::make_shared<AcclerationBufferQueue>(1);
  const bool platformBuffer =
      transferType_ == ImageTransferType::AHARDWAREBUFFER || transferType_ == ImageTransferType::CVPIXELBUFFER;
  // Both variants can be rendered to, since Blit fills them. Without a platform buffer the CPU
  // must also be able to read them, because the steps download each frame.
  const int queueUsage = platformBuffer ? BufferUsage::GPU_SAMPLING | BufferUsage::GPU_RENDER
                                        : BufferUsage::CPU_READ | BufferUsage::GPU_RENDER;
  if (!queue_ || !queue_->Init(width, height, queueUsage, bufferType, appContext, 0)) {
    LLOG(WARNING) << "BufferQueue init failed.";
    return false;
  }
  LLOG(INFO) << "image transfer type:" << transferType_ << " copy mode:" << copyMode_
             << " algo accel type:" << accelType_ << " version:" << version_ << " colorplus mode:" << mode_;

  if (HasHdr(mode_)) {
    // A fresh object replaces the old one before opening, so a repeated Init carries nothing over
    // from the previous size or version.
    hdr_ = ulv::singleImageHdr();
    const ulv::aError opened = hdr_.open(computeType, ulvVersion);
    // A failed open is logged but does not fail Init; it shows later as Process returning false
    // for the frames.
    if (opened.code != 0)
      LLOG(VERBOSE) << "HDR open failed. errorNo:" << opened.code << " errorString:" << opened.ToString();
    hdr_.setPixelFormat(kPixelFormatBGRA32);
  }
  if (HasDenoise(mode_)) {
    denoise_ = ulv::sequenceDenoise();
    const ulv::aError opened = denoise_.open(computeType);
    if (opened.code != 0)
      LLOG(VERBOSE) << "HDR open failed. errorNo:" << opened.code << " errorString:" << opened.ToString();
    denoise_.setPixelFormat(kPixelFormatBGRA32);
  }
  if (!CreateResults(appContext, bufferType)) {
    LLOG(WARNING) << "hdrResultBuffer_ init failed.";
    return false;
  }
  initialised_ = true;
  return true;
}

// Reads mode_ and transferType_, so both must be final by now. It goes through all buffers of the
// mode even after one failed and reports the combined result.
bool ColorPlusHandle::CreateResults(Kestrel::AppContext* appContext, int bufferType) {
  const int streamed = BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING;
  const int readable = BufferUsage::CPU_READ | BufferUsage::GPU_SAMPLING | BufferUsage::GPU_RENDER;
  bool ok = true;
  const auto buffer = [&](int usage, int type) {
    auto created = std::make_shared<AccelerationBuffer>(width_, height_, usage, kBufferFormat, type);
    // Init stands left of the && so that it runs even when ok is already false; once false, ok
    // stays false.
    ok = created->Init(appContext) && ok;
    return created;
  };
  const auto image = [&] { return cv::Mat(height_, width_, CV_8UC4); };
  const bool cpuMemory = transferType_ == ImageTransferType::CPUMEM;
  switch (mode_) {
    case ColorPlusMode::HDR:
      hdrResultBuffer_ = buffer(cpuMemory ? streamed : readable, bufferType);
      // HDR is the last step here, so both pointers share one buffer and ResultTexture needs no
      // case for the mode.
      finalResultBuffer_ = hdrResultBuffer_;
      if (cpuMemory) {
        workImage_ = image();
        hdrImage_ = image();
      }
      break;
    case ColorPlusMode::DENOISE:
      // The denoiser's output arrives as a CPU matrix and is uploaded, so this is an OpenGL buffer
      // whatever the transfer type. Only the input needs a matrix of ours, as the denoiser fills
      // its own output list.
      finalResultBuffer_ = buffer(streamed, AccelerationBuffer::OPENGL);
      workImage_ = image();
      break;
    case ColorPlusMode::HDR_DENOISE:
      // In CPU memory the HDR image passes to the denoiser through hdrImage_, so no buffer is
      // needed in between.
      if (cpuMemory) {
        finalResultBuffer_ = buffer(streamed, bufferType);
        workImage_ = image();
        hdrImage_ = image();
      } else {
        hdrResultBuffer_ = buffer(readable, bufferType);
        finalResultBuffer_ = buffer(readable, bufferType);
        workImage_ = image();
      }
      break;
    case ColorPlusMode::NONE:
      break;
  }
  return ok;
}

bool ColorPlusHandle::Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture,
                              const Kestrel::RenderPassItem& item) {
  if (!queue_) return false;
  // Every free buffer is filled, not just one. With two buffers the first frame goes into both; on
  // the second frame one is free and takes the new image, while the copy acquired is still the
  // first frame, so the output runs one frame behind.
  while (queue_->GetFreeCount() > 0) {
    if (!queue_->Blit(inputTexture, item.pass, gfx, false, nullptr)) break;
  }
  const std::shared_ptr<BufferItem> acquired = queue_->AcquireFilled();
  if (!acquired) return false;
  bool result = true;
  if (HasHdr(mode_)) result = ProcessHdr(acquired->buffer);
  if (result && HasDenoise(mode_)) result = ProcessDenoise(acquired->buffer);
  // Reached whether the steps succeeded or not; a buffer kept back would be missing from the ring
  // on later frames.
  queue_->Release(acquired);
  return result;
}

// Downloads the source into workImage_ and enhances it into hdrImage_. In HDR mode the result is
// uploaded here; in HDR_DENOISE it stays in hdrImage_ for ProcessDenoise.
bool ColorPlusHandle::ProcessHdr(const std::shared_ptr<AccelerationBuffer>& source) {
  // The platform buffers and OpenCL have no frame path on this platform.
  if (transferType_ != ImageTransferType::CPUMEM || accelType_ == AlgoAccelType::OPENCL || workImage_.empty() ||
      hdrImage_.empty())
    return false;
  const int bytes = width_ * height_ * 4;
  if (!source->DownloadData(workImage_.data, bytes)) return false;
  ulv::aError status;
  // The same frame is offered again for as long as the answer is -20. Of the codes that end the
  // loop, only 0 is success.
  do {
    status = hdr_.hdrVideoFrame(workImage_, hdrImage_);
  } while (status.code == -20);
  if (status.code != 0) {
    LLOG(VERBOSE) << "hdrVideoFrame error." << " errorCode:" << status.code << " errorString:" << status.ToString();
    return false;
  }
  if (mode_ == ColorPlusMode::HDR) {
    // The buffer is handed to the shaders whether or not the upload took.
    const bool uploaded = finalResultBuffer_->UploadData(hdrImage_.data, bytes);
    finalResultBuffer_->MakeToShaderSampled();
    return uploaded;
  }
  return true;
}

bool ColorPlusHandle::ProcessDenoise(const std::shared_ptr<AccelerationBuffer>& source) {
  if (workImage_.empty()) return false;
  const int bytes = width_ * height_ * 4;
  // Copying a cv::Mat shares its pixels, so what is downloaded into workImage_ below is also seen
  // through input.
  cv::Mat input = workImage_;
  if (mode_ == ColorPlusMode::DENOISE) {
    if (!source->DownloadData(workImage_.data, bytes)) return false;
  } else if (transferType_ == ImageTransferType::CPUMEM) {
    input = hdrImage_;
  } else {
    if (!hdrResultBuffer_ || !hdrResultBuffer_->DownloadData(workImage_.data, bytes)) return false;
  }
  std::vector<cv::Mat> outputs;
  ulv::aError status(-1, "");
  do {
    status = denoise_.denoiseVideoFrame(input, outputs);
  } while (status.code == -20);
  if (status.code != 0) {
    LLOG(VERBOSE) << "denoise error." << " errorCode:" << status.code << " errorString:" << status.ToString();
    return false;
  }
  // A zero status does not guarantee an image, and front() on an empty vector would be undefined.
  if (outputs.empty()) {
    LLOG(VERBOSE) << "Something error. errorCode:" << 0 << " errorString:" << status.ToString();
    return false;
  }
  // The upload takes one flat block, so the rows must lie without gaps and the byte counts must
  // agree: 1920x1080 with four bytes a pixel is 8,294,400.
  const cv::Mat& first = outputs.front();
  // An output of another size is not uploaded; the buffer is handed to the
  // shaders either way.
  const bool fits = first.isContinuous() && first.total() * first.elemSize() == static_cast<size_t>(bytes);
  const bool uploaded = fits && finalResultBuffer_->UploadData(first.data, bytes);
  finalResultBuffer_->MakeToShaderSampled();
  return uploaded;
}

Kestrel::Id ColorPlusHandle::ResultTexture() const {
  CHECK(finalResultBuffer_ != nullptr);
  CHECK(finalResultBuffer_->GetKestrelID().IsValid());
  return finalResultBuffer_->GetKestrelID();
}

}  // namespace olmrender

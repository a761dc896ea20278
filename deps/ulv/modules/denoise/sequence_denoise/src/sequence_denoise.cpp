/*
 * Creates the back-end for a compute type and forwards settings and frames to it, checking each
 * call on the way. The order is open, then the settings, then frames or image sets. The first
 * frame or set sizes the back-end through init and fixes the luma size and the kind of input until
 * open is called again. Settings made before open are dropped, as no back-end exists to hold them.
 */
#include "sequence_denoise/sequence_denoise.h"

#include <exception>

#include "hpc/backend_support.h"
#include "hpc/ulv_log.h"
#include "sequence_denoise/sequence_denoise_cpu.h"
#include "sequence_denoise/sequence_denoise_vk.h"
#include "vulkan_layer/vulkan_feature.h"
#ifdef ULV_SEQUENCE_DENOISE_WITH_CUDA
#include "sequence_denoise/sequence_denoise_cuda.h"
#endif

namespace ulv {

namespace {

bool IsEmptyFrame(const cv::Mat& frame) { return frame.data == nullptr || frame.total() == 0 || frame.dims == 0; }

// Runs the body of a denoise call and turns whatever it throws into an error result. OpenCV
// reports its failures as cv::Exception, which the first handler catches because it derives from
// std::exception.
template <typename Operation>
aError Guarded(const char* function, Operation operation) {
  try {
    return operation();
  } catch (const std::exception& e) {
    return ExceptionError(LLOG_FILE, __LINE__, function, &e);
  } catch (...) {
    return ExceptionError(LLOG_FILE, __LINE__, function, nullptr);
  }
}

aError NotOpen() {
  LLOG(ERROR) << "ulv: please open first";
  return aError(-11, "not open");
}

}  // namespace

bool sequenceDenoise::IsSupported(int32_t compute_type) {
  switch (compute_type) {
    case CPU:
    case SIMD:
      return true;
    case OPENCL:
      return OpenCLSupport();
    case CUDA:
#ifdef ULV_SEQUENCE_DENOISE_WITH_CUDA
      return CudaSupport();
#else
      return false;
#endif
    case VULKAN:
      return vulkan_feature::VulkanSupport();
    default:
      return false;
  }
}

aError sequenceDenoise::open(int32_t compute_type) {
  LLOG(INFO) << "denoise compute type:" << static_cast<eComputeType>(compute_type);
  std::shared_ptr<sequenceDenoiseBase> backend;
  switch (compute_type) {
    case CPU:
    case SIMD:
      backend = std::make_shared<sequenceDenoiseCpu>();
      break;
#ifdef ULV_SEQUENCE_DENOISE_WITH_CUDA
    case CUDA:
      backend = std::make_shared<SequenceDenoiseCuda>();
      break;
#endif
    case VULKAN:
      backend = std::make_shared<sequenceDenoiseVk>();
      break;
    default:
      break;
  }
  // An unknown type returns before impl_ is touched, so a back-end opened earlier stays in use.
  if (!backend) return aError(-3, "");
  // The settings live in the back-end, so they go with the old one and have to be made again after
  // each open.
  impl_ = std::move(backend);
  // The new back-end is initialised by the next frame or image set.
  inited_ = false;
  mediaType_ = 0;
  return aError::Ok();
}

// The base init turns the level into the weight table, so a level meant for a whole stream is set
// between open and the first frame.
void sequenceDenoise::setDenoiseLevel(float level) {
  if (impl_) impl_->denoiseLevel_ = level;
}

void sequenceDenoise::setFlowScale(float scale) {
  if (impl_) impl_->flowScale_ = scale;
}

// The base init sizes the flows by this count. For image sets the value is replaced by the size of
// the first set.
void sequenceDenoise::setRefCount(uint32_t count) {
  if (impl_) impl_->refCount_ = count;
}

void sequenceDenoise::setPatchSize(int32_t patch_size) {
  if (impl_) impl_->setPatchSize(patch_size);
}

void sequenceDenoise::setChromaDenoise(bool on) {
  if (impl_) impl_->chromaDenoise_ = on;
}

void sequenceDenoise::setBilateralPreFilter(bool on) {
  if (impl_) impl_->bilateralPreFilter_ = on;
}

aError sequenceDenoise::setPixelFormat(int32_t format) {
  if (!impl_) return aError(-11, "");
  return impl_->setPixelFormat(format);
}

// For YUV420, 1620 rows stand for 2 * 1620 / 3 = 1080 luma rows; the other formats have one row
// per luma row. It reads impl_ unchecked, so callers test that first.
cv::Size sequenceDenoise::LumaSize(const cv::Mat& frame) const {
  // A YUV420 frame stacks its three planes in 3/2 x height rows.
  const int rows = impl_->pixelFormat_ == YUV420 ? static_cast<int>(2u * static_cast<uint32_t>(frame.rows) / 3u)
                                                 : frame.rows;
  return cv::Size(frame.cols, rows);
}

aError sequenceDenoise::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) {
  if (!impl_) return NotOpen();
  return Guarded("ulv::sequenceDenoise::denoiseVideoFrame", [&]() -> aError {
    if (!inited_) {
      // A flush before any real frame has nothing to finish. It leaves inited_ false, so a later
      // frame can still start the stream.
      if (IsEmptyFrame(frame)) return aError(-21, "");
      const cv::Size size = LumaSize(frame);
      aError status = impl_->init(size.width, size.height, static_cast<int32_t>(MediaKind::VIDEO));
      if (!status.ok()) return status;
      // Set only after init has succeeded: if init fails or throws, the next frame tries it again.
      inited_ = true;
      mediaType_ = static_cast<int32_t>(MediaKind::VIDEO);
      lumaSize_ = size;
    }
    if (mediaType_ != static_cast<int32_t>(MediaKind::VIDEO)) return aError(-10, "video media type change");
    // The back-end's buffers are sized for the first frame: another size is refused.
    const bool frame_size_changed = !IsEmptyFrame(frame) && LumaSize(frame) != lumaSize_;
    // The empty flush frame has no size to compare and passes this check.
    ULV_FAIL_IF(frame_size_changed, -10, "ulv::sequenceDenoise::denoiseVideoFrame");
    // The back-ends append to the list, so it must start empty. Clearing it after the checks
    // leaves the caller's list as it was when a call is refused.
    outputs.clear();
    return impl_->denoiseVideoFrame(frame, outputs);
  });
}

aError sequenceDenoise::denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) {
  if (!impl_) return NotOpen();
  return Guarded("ulv::sequenceDenoise::denoiseImage", [&]() -> aError {
    if (!inited_) {
      if (images.empty()) return aError(-10, "empty input noise images");
      // This has to precede init, which sizes the flows by it: a set of five images needs five
      // entries.
      impl_->refCount_ = static_cast<uint32_t>(images.size());
      const cv::Size size = LumaSize(images.front());
      aError status = impl_->init(size.width, size.height, static_cast<int32_t>(MediaKind::IMAGE));
      if (!status.ok()) return status;
      inited_ = true;
      mediaType_ = static_cast<int32_t>(MediaKind::IMAGE);
      lumaSize_ = size;
      imageCount_ = images.size();
    }
    if (mediaType_ != static_cast<int32_t>(MediaKind::IMAGE)) return aError(-10, "image media type change");
    // The flows, slots and buffers are sized by the first set.
    const bool image_count_changed = images.size() != imageCount_;
    ULV_FAIL_IF(image_count_changed, -10, "ulv::sequenceDenoise::denoiseImage");
    // The whole set is checked before the back-end sees it, because the CPU back-end releases
    // images as it converts them; a refused set thus stays intact.
    for (const cv::Mat& image : images) {
      const bool image_size_changed = IsEmptyFrame(image) || LumaSize(image) != lumaSize_;
      ULV_FAIL_IF(image_size_changed, -10, "ulv::sequenceDenoise::denoiseImage");
    }
    return impl_->denoiseImage(images, ref_index, output);
  });
}

}  // namespace ulv

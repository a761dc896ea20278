/*
 * Puts one interface over the CPU and Vulkan denoisers. Open picks the back-end, tells it whether
 * references lie on both sides of a frame or only before it, and runs its Init; the later calls
 * check initialized_ and pass straight on to impl_. The direction given to Open also settles which
 * video method of the back-end DenoiseVideoFrame reaches.
 */
#include "block_flow_denoise/block_denoise.h"

#include "block_denoise_log.h"
#include "block_flow_denoise/block_denoise_cpu.h"
#include "block_flow_denoise/block_denoise_vulkan.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {
namespace {

// Every back-end merges 16 x 16 blocks; Init's limit is kept for a clamp
// nothing applies.
constexpr int32_t kBlockSize = 16;
constexpr int32_t kLimit = 15;

aError NotOpened(const char* function) {
  LLOG(VERBOSE) << "ulv: " << function << ": !initialized_";
  return aError(-11, "!initialized_");
}

}  // namespace

BlockDenoise::BlockDenoise() = default;
BlockDenoise::~BlockDenoise() = default;

bool BlockDenoise::IsSupported(int32_t compute_type) {
  if (compute_type == CPU) return true;
  if (compute_type == VULKAN) return vulkan_feature::VulkanSupport();
  return false;
}

aError BlockDenoise::Open(int32_t compute_type, int32_t width, int32_t height, int32_t refer_direction,
                          int32_t max_ref_num) {
  constexpr const char* kFunction = "ulv::BlockDenoise::Open";
  if (initialized_) {
    LLOG(VERBOSE) << "ulv: " << kFunction << ": initialized_";
    return aError(-5, "duplicated init");
  }
  // Only negatives stop here; a max_ref_num of 0 is refused by the radius check in Init.
  BLOCK_DENOISE_FAIL_IF(max_ref_num < 0, -10, kFunction);
  std::unique_ptr<BlockDenoiseBase> backend;
  switch (compute_type) {
    case CPU:
      backend = std::make_unique<BlockDenoiseCpu>();
      break;
    case VULKAN:
      backend = std::make_unique<BlockDenoiseVulkan>();
      break;
    default:
      return aError(-3, "");
  }
  // Set before Init has succeeded. After a failed Init initialized_ stays false, so Open may be
  // called again and replaces this back-end.
  impl_ = std::move(backend);
  BLOCK_DENOISE_FAIL_IF(nullptr == impl_, -11, kFunction);
  // The direction has to be set before Init, which sizes the window from it: max_ref_num 2 gives 4
  // references and 5 frames with direction 1, 2 references and 3 frames with direction 0.
  if (refer_direction == 1) {
    impl_->set_ref_dir(2);
  } else if (refer_direction == 0) {
    impl_->set_ref_dir(1);
  }
  refer_direction_ = refer_direction;
  BLOCK_DENOISE_RETURN_IF_ERROR(impl_->Init(width, height, true, kBlockSize, max_ref_num, kLimit), kFunction);
  initialized_ = true;
  return aError::Ok();
}

aError BlockDenoise::SetPixelFormat(int32_t format) {
  if (!initialized_) return NotOpened("ulv::BlockDenoise::SetPixelFormat");
  return impl_->SetPixelFormat(format);
}

aError BlockDenoise::DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                       int32_t th_sad) {
  if (!initialized_) return NotOpened("ulv::BlockDenoise::DenoiseVideoFrame");
  if (refer_direction_ == 1) return impl_->DenoiseVideoFrame(src, dst, ref_num, th_sad);
  if (refer_direction_ == 0) return impl_->DenoiseVideoWithPreFrames(src, dst, ref_num, th_sad);
  return aError(-10, "");
}

aError BlockDenoise::DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) {
  if (!initialized_) return NotOpened("ulv::BlockDenoise::DenoiseImages");
  return impl_->DenoiseImages(noise_frames, dst, th_sad);
}

}  // namespace ulv

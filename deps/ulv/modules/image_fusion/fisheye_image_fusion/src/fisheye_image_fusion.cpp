/*
 * Forwards each call to the one implementation that Open creates and turns misuse into error codes
 * or log lines. Open must come first: before it, the calls that return aError fail with -11, while
 * the setters and getters only log and return. After that the order is Init, then
 * SetFish2SphereMap, then GetColorRatioMap per frame. impl_ and compute_type_ are set together,
 * and the GetColorRatioMap overloads rely on that pairing when they cast impl_ to its concrete
 * class.
 */
#include "fisheye_image_fusion/fisheye_image_fusion.h"

#include <utility>

#include "fisheye_image_fusion/fisheye_image_fusion_cpu.h"
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"
#endif
#include "hpc/backend_support.h"
#include "hpc/ulv_log.h"
#include "image_fusion/image_fusion2.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {

namespace {

// Serves the void methods, which have no return value to carry a failure; Open also uses it to say
// why CUDA was refused.
void logCondition(const char* function, const char* condition) {
  llog::LogMessage(LLOG_FILE, function, __LINE__, llog::kSeverityERROR).stream()
      << "ulv: " << function << ": " << condition;
}

}  // namespace

// Static, so it can be asked before Open. A type not listed is answered with false.
bool FisheyeImageFusion::IsSupported(int computeType) {
  switch (computeType) {
    case eComputeType::CPU: return true;
    case eComputeType::CUDA: return CudaSupport();
    // Open has no Vulkan fusion: a yes here still opens nothing (code -3).
    case eComputeType::VULKAN:
      return vulkan_feature::VulkanSupportGlShare() && vulkan_feature::VulkanSupportYCrCbSampler();
    default: return false;
  }
}

// A second Open keeps the existing implementation and its compute type, even if another type is
// asked for. The algorithm is tested before that, so a wrong one fails on an open object too.
aError FisheyeImageFusion::Open(int fusion_algo, int computeType) {
  static const char* fn = "ulv::FisheyeImageFusion::Open";
  ULV_FAIL_IF(ImageFusion2::Algo::ALGO_MGP != fusion_algo, -10, fn);
  if (impl_) return aError::Ok();
  if (computeType == eComputeType::CPU) {
    impl_ = std::make_shared<FisheyeImageFusionCpu>(ImageFusion2::ALGO_MGP, eComputeType::CPU);
  } else if (computeType == eComputeType::CUDA) {
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
    impl_ = std::make_shared<FisheyeImageFusionCuda>(ImageFusion2::ALGO_MGP, eComputeType::CUDA);
#else
    // Built without the CUDA kernels: callers take the CPU path.
    logCondition(fn, "CUDA fisheye fusion is not available");
    return aError(-3, std::string());
#endif
  } else {
    return aError(-3, std::string());
  }
  // Reached only once impl_ exists, so a refused Open leaves both members as they were and
  // compute_type_ still describes impl_.
  compute_type_ = computeType;
  return aError::Ok();
}

// The do/while(0) makes the macro a single statement, and its return leaves the calling setter.
// The value goes straight into the implementation's public field with no range check.
#define ULV_FACADE_SET(field, value, function)                             \
  do {                                                                     \
    if (!impl_) {                                                          \
      logCondition(function, "!impl_");                                    \
      return;                                                              \
    }                                                                      \
    impl_->field = (value);                                                \
  } while (0)

// The CPU fusion reads the format on each GetColorRatioMap call, so a change applies from the next
// frame without a new Init.
void FisheyeImageFusion::SetPixelFormat(int format) {
  ULV_FACADE_SET(pixel_format_, format, "ulv::FisheyeImageFusion::SetPixelFormat");
}
void FisheyeImageFusion::SetColorRange(int range) {
  ULV_FACADE_SET(color_range_, range, "ulv::FisheyeImageFusion::SetColorRange");
}
void FisheyeImageFusion::SetYuvEncode(int encode) {
  ULV_FACADE_SET(yuv_encode_, encode, "ulv::FisheyeImageFusion::SetYuvEncode");
}

aError FisheyeImageFusion::SetFish2SphereMap(const cv::Mat& leftMap, const cv::Mat& rightMap) {
  ULV_FAIL_IF(!impl_, -11, "ulv::FisheyeImageFusion::SetFish2SphereMap");
  // The local shared_ptr holds a reference of its own, so the implementation outlives the call
  // even if impl_ is released meanwhile.
  const auto impl = impl_;
  return impl->SetFish2SphereMap(leftMap, rightMap);
}

aError FisheyeImageFusion::Init(int mapWidth, int mapHeight) {
  ULV_FAIL_IF(!impl_, -11, "ulv::FisheyeImageFusion::Init");
  const auto impl = impl_;
  return impl->Init(mapWidth, mapHeight);
}

aError FisheyeImageFusion::GetColorRatioMap(const std::vector<cv::Mat>& leftSource,
                                            const std::vector<cv::Mat>& rightSource,
                                            cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusion::GetColorRatioMap";
  ULV_FAIL_IF(!impl_, -11, fn);
  // static_pointer_cast does no run-time check; this test is what guarantees that impl_ really is
  // the CPU class.
  ULV_FAIL_IF(eComputeType::CPU != compute_type_, -3, fn);
  const auto impl = std::static_pointer_cast<FisheyeImageFusionCpu>(impl_);
  return impl->GetColorRatioMap(leftSource, rightSource, leftRatioMap, rightRatioMap);
}

aError FisheyeImageFusion::GetColorRatioMap(const std::vector<cv::Mat>& source,
                                            cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusion::GetColorRatioMap";
  ULV_FAIL_IF(!impl_, -11, fn);
  ULV_FAIL_IF(eComputeType::CPU != compute_type_, -3, fn);
  const auto impl = std::static_pointer_cast<FisheyeImageFusionCpu>(impl_);
  return impl->GetColorRatioMap(source, leftRatioMap, rightRatioMap);
}

#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
aError FisheyeImageFusion::GetColorRatioMap(CudaFrame left, CudaFrame right, cv::Mat& leftRatioMap,
                                            cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusion::GetColorRatioMap";
  ULV_FAIL_IF(!impl_, -11, fn);
  ULV_FAIL_IF(eComputeType::CUDA != compute_type_, -3, fn);
  const auto impl = std::static_pointer_cast<FisheyeImageFusionCuda>(impl_);
  // The frames arrived by value, so moving them hands on the buffer references without touching
  // their counts.
  return impl->GetColorRatioMap(std::move(left), std::move(right), leftRatioMap, rightRatioMap);
}

aError FisheyeImageFusion::GetColorRatioMap(CudaFrame frame, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusion::GetColorRatioMap";
  ULV_FAIL_IF(!impl_, -11, fn);
  ULV_FAIL_IF(eComputeType::CUDA != compute_type_, -3, fn);
  const auto impl = std::static_pointer_cast<FisheyeImageFusionCuda>(impl_);
  return impl->GetColorRatioMap(std::move(frame), leftRatioMap, rightRatioMap);
}
#endif

void FisheyeImageFusion::GetFusionRegionImages(cv::Mat& left, cv::Mat& right) {
  if (!impl_) {
    logCondition("ulv::FisheyeImageFusion::GetFusionRegionImages", "!impl_");
    return;
  }
  // Deep copies, so the caller may keep or alter them without disturbing the next colour
  // comparison. Before Init the sources are empty, and so are the results.
  impl_->left_region_image_.copyTo(left);
  impl_->right_region_image_.copyTo(right);
}

// The mask covers the seam band, not the whole sphere: for a 2000 x 1000 map it has 4 rows of 2000
// pixels.
void FisheyeImageFusion::GetInvalidMask(cv::Mat& mask) {
  if (!impl_) {
    logCondition("ulv::FisheyeImageFusion::GetInvalidMask", "!impl_");
    return;
  }
  impl_->invalid_mask_.copyTo(mask);
}

}  // namespace ulv

/*
 * Evens out colour between two fisheye lenses with the sampling done on a CUDA device. Init
 * creates the device buffers, SetFish2SphereMap uploads the two band maps that the base class
 * derives, and GetColorRatioMap remaps the NV12 frames into region images, downloads them and
 * leaves the gains to the base's UpdateRatioMaps. The calls need that order, since each step reads
 * buffers or members the one before it filled.
 */
#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"

#include "hpc/ulv_log.h"

namespace ulv {
namespace {

// Logs the failed condition and builds the matching error. GetColorRatioMap also calls it for the
// log line alone, dropping the result and returning the original status.
aError failed(const char* function, const char* condition, int32_t code, const char* message) {
  llog::LogMessage(LLOG_FILE, function, __LINE__, llog::kSeverityERROR).stream()
      << "ulv: " << function << ": " << condition;
  aError e(code, message);
  e.module = "ulv";
  return e;
}

aError passOn(const aError& status) {
  LLOG(ERROR) << "ulv: " << status;
  return status;
}

}  // namespace

aError FisheyeImageFusionCuda::Init(int mapWidth, int mapHeight) {
  static const char* fn = "ulv::FisheyeImageFusionCuda::Init";
  const aError base = FisheyeImageFusionBase::Init(mapWidth, mapHeight);
  if (base.code != 0) return passOn(base);
  left_band_map_buf_ = std::make_shared<cud::CudBuffer2D>();
  right_band_map_buf_ = std::make_shared<cud::CudBuffer2D>();
  left_region_buf_ = std::make_shared<cud::CudBuffer2D>();
  right_region_buf_ = std::make_shared<cud::CudBuffer2D>();
  // The base's Init must have run by now, as the buffer sizes come from its members.
  const int bandW = fusion_rect_.width, bandH = fusion_rect_.height;
  // The last value is bytes per element: 8 for a band map's two 32-bit floats (u, v), 3 for a BGR
  // pixel.
  for (auto& [buffer, w, h, bytes] :
       {std::tuple{left_band_map_buf_.get(), bandW, bandH, 8}, std::tuple{right_band_map_buf_.get(), bandW, bandH, 8},
        std::tuple{left_region_buf_.get(), region_width_, region_height_, 3},
        std::tuple{right_region_buf_.get(), region_width_, region_height_, 3}}) {
    // The loop stops at the first buffer that cannot be created, and the answer is -70 whatever
    // that buffer reported.
    if (!buffer->Create(w, h, bytes, false, 0).ok()) return failed(fn, "!err.ok()", -70, "Out of memory");
  }
  return aError::Ok();
}

aError FisheyeImageFusionCuda::SetFish2SphereMap(const cv::Mat& leftMap, const cv::Mat& rightMap) {
  static const char* fn = "ulv::FisheyeImageFusionCuda::SetFish2SphereMap";
  const aError base = FisheyeImageFusionBase::SetFish2SphereMap(leftMap, rightMap);
  if (base.code != 0) return passOn(base);
  // Testing the left pointer covers the right one too, because Init assigns all four pointers
  // before it allocates anything.
  if (!left_band_map_buf_ || !left_band_map_buf_->Upload(left_band_map_, true, nullptr).ok() ||
      !right_band_map_buf_->Upload(right_band_map_, true, nullptr).ok()) {
    return failed(fn, "!err.ok()", -10, "Invalid args");
  }
  return aError::Ok();
}

aError FisheyeImageFusionCuda::RunCudaRemap(CudaFrame left, CudaFrame right) {
  static const char* fn = "ulv::FisheyeImageFusionCuda::RunCudaRemap";
  // Counts are checked before the planes are indexed, and right before left, so when both sides
  // are bad the message names the right one.
  if (right.size() != 2) return failed(fn, "right.size() != 2", -10, "Only support nv12");
  if (left.size() != 2) return failed(fn, "left.size() != 2", -10, "Only support nv12");
  if (right[0] == nullptr) return failed(fn, "right[0] == nullptr", -10, "right 0 nullptr");
  if (right[1] == nullptr) return failed(fn, "right[1] == nullptr", -10, "right 1 nullptr");
  if (left[0] == nullptr) return failed(fn, "left[0] == nullptr", -10, "left 0 nullptr");
  if (left[1] == nullptr) return failed(fn, "left[1] == nullptr", -10, "left 1 nullptr");
  // The four buffers are dereferenced unchecked; Init must have made them, which GetColorRatioMap
  // ensures through initialized_.
  return LaunchFusionRemap(left, right, *left_band_map_buf_, *right_band_map_buf_, *left_region_buf_,
                           *right_region_buf_, yuv_encode_, color_range_, kernel_helper_);
}

aError FisheyeImageFusionCuda::GetColorRatioMap(CudaFrame left, CudaFrame right, cv::Mat& leftRatioMap,
                                                cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusionCuda::GetColorRatioMap";
  if (!initialized_) return failed(fn, "!initialized_", -11, "!initialized_");
  if (pixel_format_ != ePixelFormat::NV12) {
    return failed(fn, "ePixelFormat::NV12 != pixel_format_", -10, "ePixelFormat::NV12 != pixel_format_");
  }
  aError status = RunCudaRemap(std::move(left), std::move(right));
  if (status.code != 0) {
    failed(fn, "!err.ok()", status.code, "");
    return status;
  }
  // Both region images must be back on the host before UpdateRatioMaps, which works from these
  // members and not from the device buffers.
  for (auto& [buffer, image] : {std::pair{left_region_buf_.get(), &left_region_image_},
                                std::pair{right_region_buf_.get(), &right_region_image_}}) {
    status = buffer->Download(*image, true, nullptr);
    if (status.code != 0) {
      failed(fn, "!err.ok()", status.code, "");
      return status;
    }
  }
  return UpdateRatioMaps(leftRatioMap, rightRatioMap);
}

aError FisheyeImageFusionCuda::GetColorRatioMap(CudaFrame frame, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  // One frame serves as both sides; the left and right band maps then pick the positions each side
  // reads.
  return GetColorRatioMap(frame, frame, leftRatioMap, rightRatioMap);
}

}  // namespace ulv

/*
 * Prepares the seam band geometry once and then decides per frame whether the ratio maps must be
 * computed again. Init sizes the buffers and builds the rotation, and SetFish2SphereMap uses that
 * rotation to bring both lens maps into the band. For each frame a derived class fills the two
 * region images and calls UpdateRatioMaps, which either runs the engine or copies out the cached
 * maps. The stripe means of the last accepted frame link one call to the next.
 */
#include "fisheye_image_fusion/fisheye_image_fusion_base.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "hpc/ulv_log.h"
#include "image_fusion/image_fusion_base.h"

namespace ulv {

namespace {

// The shared rotation and wrap-padded resampling of the fusion algorithms.
class SphereGeometry final : public ImageFusionBase {
 public:
  // These two overrides do no work; the class is used here only for the two helpers it makes
  // public below.
  aError Init(int, int) override { return aError::Ok(); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError::Ok();
  }
  using ImageFusionBase::GetRotateMap;
  using ImageFusionBase::RemapExtend;
};

// A quarter turn, the angle that lays the seam meridians along the equator.
constexpr float kHalfPi = 1.5707964f;

}  // namespace

FisheyeImageFusionBase::FisheyeImageFusionBase(int fusionAlgo, int computeType)
    : fusion_algo_(fusionAlgo), compute_type_(computeType) {}

aError FisheyeImageFusionBase::Init(int W, int H) {
  static const char* fn = "ulv::FisheyeImageFusionBase::Init";
  map_width_ = W;
  map_height_ = H;
  // Below four rows the band would not fit: H = 3 gives y = 0 and a height of 4.
  ULV_FAIL_IF(H < 4 || W < 1, -10, fn);
  // The engine runs on the CPU whatever compute_type_ says, since the region images are host
  // memory in either case.
  fusion_ = std::make_shared<ImageFusion2>(eComputeType::CPU, fusion_algo_);
  ULV_FAIL_IF(nullptr == fusion_, -10, fn);
  ULV_RETURN_IF_ERROR(fusion_->Init(W, H), fn);

  // The band is the few rows round the middle of the map. H = 1000 gives c = 499.5, y = 498 and
  // height 4, so rows 498 to 501. H = 4 gives c = 1.5, and as the cast cuts -0.5 to 0, y = 1 and
  // height 3.
  const float c = static_cast<float>(H - 1) * 0.5f;
  const int y = static_cast<int>(c - 2.0f) + 1;
  const int height = static_cast<int>(c + 2.0f) - y + 1;
  fusion_rect_ = cv::Rect(0, y, W, height);
  left_band_map_ = cv::Mat::zeros(height, W, CV_32FC2);
  right_band_map_ = cv::Mat::zeros(height, W, CV_32FC2);
  invalid_mask_ = cv::Mat::zeros(height, W, CV_8UC1);
  SphereGeometry().GetRotateMap(0, kHalfPi, 0, cv::Size(W, H), rotate_map_x_, rotate_map_y_);
  // A buffer that already fits is kept with its contents; otherwise a black one replaces it.
  auto allocate = [](cv::Mat& m, int rows, int cols) {
    if (m.rows != rows || m.cols != cols || m.type() != CV_8UC3)
      m = cv::Mat::zeros(rows, cols, CV_8UC3);
  };
  allocate(left_region_image_, region_height_, region_width_);
  allocate(right_region_image_, region_height_, region_width_);
  allocate(left_fusion_image_, H, W);
  allocate(right_fusion_image_, H, W);
  initialized_ = true;
  return aError::Ok();
}

aError FisheyeImageFusionBase::SetFish2SphereMap(const cv::Mat& left_map, const cv::Mat& right_map) {
  static const char* fn = "ulv::FisheyeImageFusionBase::SetFish2SphereMap";
  ULV_FAIL_IF(!initialized_, -11, fn);
  ULV_FAIL_IF(left_map.cols != map_width_, -10, fn);
  ULV_FAIL_IF(right_map.rows != map_height_, -10, fn);
  // Only the band's rows of the rotation are needed; rowRange shares the data, so nothing is
  // copied.
  const cv::Mat bandX = rotate_map_x_.rowRange(fusion_rect_.y, fusion_rect_.y + fusion_rect_.height);
  const cv::Mat bandY = rotate_map_y_.rowRange(fusion_rect_.y, fusion_rect_.y + fusion_rect_.height);
  SphereGeometry geometry;
  geometry.RemapExtend(left_map, bandX, bandY, left_band_map_);
  geometry.RemapExtend(right_map, bandX, bandY, right_band_map_);
  for (int r = 0; r < invalid_mask_.rows; ++r) {
    const cv::Vec2f* l = left_band_map_.ptr<cv::Vec2f>(r);
    const cv::Vec2f* rt = right_band_map_.ptr<cv::Vec2f>(r);
    uint8_t* m = invalid_mask_.ptr<uint8_t>(r);
    for (int c = 0; c < invalid_mask_.cols; ++c) {
      // One coordinate outside 0 to 1 in either lens is enough to mark the pixel, because the
      // engine compares both lenses there.
      const float v[4] = {l[c][0], l[c][1], rt[c][0], rt[c][1]};
      for (float x : v)
        if (x < 0.0f || x > 1.0f) {
          m[c] = 255;
          break;
        }
    }
  }
  return aError::Ok();
}

bool FisheyeImageFusionBase::IsRegionColorChanged() {
  // Stripes of a third of the map width; for maps wider than the region
  // images could hold, a third of the region images.
  int s = map_width_ / stripe_count_;
  // With a map 2000 wide, s starts at 666 and three stripes would need 1998 columns of the 800; s
  // becomes 266 and the stripes cover 798.
  if (s * stripe_count_ > left_region_image_.cols) s = left_region_image_.cols / stripe_count_;
  left_means_.resize(stripe_count_);
  right_means_.resize(stripe_count_);
  for (int i = 0; i < stripe_count_; ++i) {
    const cv::Rect stripe(i * s, 0, s, left_region_image_.rows);
    left_means_[i] = cv::mean(left_region_image_(stripe));
    right_means_[i] = cv::mean(right_region_image_(stripe));
  }
  // Empty means stand for no accepted frame yet, or a failed engine run, and force a change.
  // Testing this first also keeps the loop from indexing empty vectors.
  bool changed = last_left_means_.empty() || last_right_means_.empty();
  for (int i = 0; !changed && i < stripe_count_; ++i)
    for (int k = 0; k < 3; ++k)
      if (std::fabs(left_means_[i][k] - last_left_means_[i][k]) > 3.0 ||
          std::fabs(right_means_[i][k] - last_right_means_[i][k]) > 3.0)
        changed = true;
  // The reference moves only on a change, so slow drift adds up: a mean rising by 1 per frame
  // triggers on the fourth frame, when the difference is 4 and no longer just 3.
  if (changed) {
    last_left_means_ = left_means_;
    last_right_means_ = right_means_;
  }
  return changed;
}

aError FisheyeImageFusionBase::UpdateRatioMaps(cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  if (IsRegionColorChanged()) {
    // These headers point into the full-size images. Size and type already match, so resize writes
    // in place, and the rows outside the band stay black.
    cv::Mat leftBand = left_fusion_image_(fusion_rect_);
    cv::Mat rightBand = right_fusion_image_(fusion_rect_);
    cv::resize(left_region_image_, leftBand, fusion_rect_.size(), 0, 0, cv::INTER_AREA);
    cv::resize(right_region_image_, rightBand, fusion_rect_.size(), 0, 0, cv::INTER_AREA);
    leftRatioMap.create(map_height_, map_width_, CV_32FC3);
    rightRatioMap.create(map_height_, map_width_, CV_32FC3);
    const aError engine = fusion_->GetRatioMapFast(left_fusion_image_, right_fusion_image_, leftRatioMap,
                                                   rightRatioMap, invalid_mask_);
    if (!engine.ok()) {
      // The maps hold no gains: nothing is cached and the next frame runs the engine again.
      last_left_means_.clear();
      last_right_means_.clear();
      return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR,
                            "ulv::FisheyeImageFusionBase::UpdateRatioMaps", engine);
    }
    // The cache gets its own copy, so whatever the caller later does to its maps cannot reach it.
    leftRatioMap.copyTo(left_ratio_map_);
    rightRatioMap.copyTo(right_ratio_map_);
  } else {
    left_ratio_map_.copyTo(leftRatioMap);
    right_ratio_map_.copyTo(rightRatioMap);
  }
  return aError::Ok();
}

}  // namespace ulv

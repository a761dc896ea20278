// What the fisheye fusions share: the ratio-map engine, the seam band of the
// sphere (the two seam meridians turned onto the equator), each lens's map
// resampled into it, the band's invalid mask, the 16 x 800 region images and
// the colour-change test that decides whether the engine runs.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "image_fusion/image_fusion2.h"

namespace ulv {

class FisheyeImageFusionBase {
 public:
  FisheyeImageFusionBase(int fusionAlgo, int computeType);
  virtual ~FisheyeImageFusionBase() = default;
  virtual aError Init(int mapWidth, int mapHeight);
  virtual aError SetFish2SphereMap(const cv::Mat& leftMap, const cv::Mat& rightMap);

  bool IsRegionColorChanged();
  // The engine's ratio maps when the region colours changed, else the cached
  // ones; a failed engine run is logged and answered (nothing cached).
  aError UpdateRatioMaps(cv::Mat& leftRatioMap, cv::Mat& rightRatioMap);

  std::shared_ptr<ImageFusion2> fusion_;
  int fusion_algo_;
  int compute_type_;
  int pixel_format_ = -1;
  int color_range_ = 1;
  int yuv_encode_ = 0;
  cv::Rect fusion_rect_;
  cv::Mat rotate_map_x_, rotate_map_y_;
  cv::Mat left_band_map_, right_band_map_;
  cv::Mat invalid_mask_;
  cv::Mat left_region_image_, right_region_image_;
  cv::Mat left_fusion_image_, right_fusion_image_;
  cv::Mat left_fusion_input_, right_fusion_input_;
  cv::Mat left_ratio_map_, right_ratio_map_;
  std::vector<cv::Scalar> last_left_means_, last_right_means_;
  std::vector<cv::Scalar> left_means_, right_means_;
  int map_width_ = 0;
  int map_height_ = 0;
  int region_width_ = 800;
  int region_height_ = 16;
  int stripe_count_ = 3;
  bool initialized_ = false;
};

}  // namespace ulv

// The CPU fisheye fusion: each lens's picture of the seam band sampled into a
// 16 x 800 BGR region image (YUV sources converted on the way), then the
// base's ratio-map step.
#pragma once

#include <vector>

#include "fisheye_image_fusion/fisheye_image_fusion_base.h"

namespace ulv {

class FisheyeImageFusionCpu final : public FisheyeImageFusionBase {
 public:
  FisheyeImageFusionCpu(int fusionAlgo, int computeType)
      : FisheyeImageFusionBase(fusionAlgo, computeType) {}

  aError GetColorRatioMap(const std::vector<cv::Mat>& leftSource,
                          const std::vector<cv::Mat>& rightSource, cv::Mat& leftRatioMap,
                          cv::Mat& rightRatioMap);
  aError GetColorRatioMap(const std::vector<cv::Mat>& source, cv::Mat& leftRatioMap,
                          cv::Mat& rightRatioMap);
};

// Samples a source image through a band map into the destination's grid.
aError InterpRemapToBGRPacked(int src_format, int colorRange, int yuvEncode,
                              const std::vector<cv::Mat>& src, const cv::Mat& map, cv::Mat& dst);
aError InterpRemapToBGRNV12(int src_format, int colorRange, int yuvEncode,
                            const std::vector<cv::Mat>& src, const cv::Mat& map, cv::Mat& dst);
aError InterpRemapToBGRYUV420(int src_format, int colorRange, int yuvEncode,
                              const std::vector<cv::Mat>& src, const cv::Mat& map, cv::Mat& dst);

}  // namespace ulv

// The public entry of fisheye image fusion: two colour ratio maps per frame,
// one per lens, over the equirectangular sphere, that even out colour and
// exposure between the lenses across their seam.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "fisheye_image_fusion/fisheye_image_fusion_base.h"
#include "hpc/ulv_common.h"
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"
#endif

namespace ulv {

class FisheyeImageFusion {
 public:
  static bool IsSupported(int computeType);

  aError Open(int fusion_algo, int computeType);
  void SetPixelFormat(int format);
  void SetColorRange(int range);
  void SetYuvEncode(int encode);
  aError SetFish2SphereMap(const cv::Mat& leftMap, const cv::Mat& rightMap);
  aError Init(int mapWidth, int mapHeight);
  aError GetColorRatioMap(const std::vector<cv::Mat>& leftSource,
                          const std::vector<cv::Mat>& rightSource, cv::Mat& leftRatioMap,
                          cv::Mat& rightRatioMap);
  aError GetColorRatioMap(const std::vector<cv::Mat>& source, cv::Mat& leftRatioMap,
                          cv::Mat& rightRatioMap);
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
  // NV12 frames in device memory (luma and chroma planes), for compute type CUDA.
  aError GetColorRatioMap(CudaFrame left, CudaFrame right, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap);
  aError GetColorRatioMap(CudaFrame frame, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap);
#endif
  void GetFusionRegionImages(cv::Mat& left, cv::Mat& right);
  void GetInvalidMask(cv::Mat& mask);

  int computeType() const { return compute_type_; }

 private:
  std::shared_ptr<FisheyeImageFusionBase> impl_;
  int compute_type_ = eComputeType::CPU;
};

}  // namespace ulv

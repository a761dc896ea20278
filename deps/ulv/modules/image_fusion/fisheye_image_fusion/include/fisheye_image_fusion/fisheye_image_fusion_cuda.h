// The CUDA fisheye fusion: both lenses' NV12 frames stay in device memory;
// one kernel samples them along the two band maps into the 800 x 16 BGR
// region images, which alone come back to the host for the base's ratio-map
// step. Built only with the CUDA kernels.
#pragma once

#include <memory>
#include <vector>

#include "cuda_layer/cud_buffer_2d.h"
#include "cuda_layer/cud_kernel_helper.h"
#include "fisheye_image_fusion/fisheye_image_fusion_base.h"

namespace ulv {

using CudaFrame = std::vector<std::shared_ptr<cud::CudBuffer2D>>;

class FisheyeImageFusionCuda final : public FisheyeImageFusionBase {
 public:
  FisheyeImageFusionCuda(int fusionAlgo, int computeType) : FisheyeImageFusionBase(fusionAlgo, computeType) {}

  aError Init(int mapWidth, int mapHeight) override;
  aError SetFish2SphereMap(const cv::Mat& leftMap, const cv::Mat& rightMap) override;
  aError GetColorRatioMap(CudaFrame left, CudaFrame right, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap);
  aError GetColorRatioMap(CudaFrame frame, cv::Mat& leftRatioMap, cv::Mat& rightRatioMap);
  aError RunCudaRemap(CudaFrame left, CudaFrame right);

  std::shared_ptr<cud::CudBuffer2D> left_band_map_buf_;
  std::shared_ptr<cud::CudBuffer2D> right_band_map_buf_;
  std::shared_ptr<cud::CudBuffer2D> left_region_buf_;
  std::shared_ptr<cud::CudBuffer2D> right_region_buf_;
  std::shared_ptr<cud::CudKernelHelper> kernel_helper_;
};

// Launches the remap kernel; `helper` supplies the launch shape (first call:
// read from the kernel), false when it cannot be had.
aError LaunchFusionRemap(const CudaFrame& left, const CudaFrame& right, const cud::CudBuffer2D& leftBand,
                         const cud::CudBuffer2D& rightBand, cud::CudBuffer2D& leftRegion, cud::CudBuffer2D& rightRegion,
                         int yuvEncode, int colorRange, std::shared_ptr<cud::CudKernelHelper>& helper);

}  // namespace ulv

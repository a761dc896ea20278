// The CUDA form of the asynchronous map updater: the seam geometry of a
// seamless blender on the device, and per frame the bend of a given pair of
// lens maps along a given pair of flows, by the seamless module's kernels.
// Maps and flows come as GPU matrices (shared, bent in place) or as host
// matrices (copied to the device and the bent maps back).
#pragma once

#include <opencv2/core.hpp>

#include "Cuda/Device/device_mat.h"
#include "SeamlessBlender/async_map_updater.h"

namespace cvn::stitcher {

class AsyncMapUpdaterCuda : public AsyncMapUpdaterBase {
 public:
  void SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1, cv::InputArray line2Sphere,
               cv::InputArray leftAlpha, cv::InputArray rightAlpha, int beltWidth, int beltHeight) override;
  // The CUDA blender's device matrices (shared); another blender's host
  // geometry, uploaded. -1 without a blender or when an upload fails.
  int UpdateFromBlender(SeamlessBlender* blender) override;
  void SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) override;
  void GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) override;

  cuda::DeviceMat beltMaps_[2];
  cuda::DeviceMat sphere2LineMaps_[2];
  cuda::DeviceMat line2SphereMap_;
  cuda::DeviceMat leftAlpha_, rightAlpha_;
  cuda::DeviceMat flows_[2];

 private:
  // Device copies of host lens maps handed to GetMaps.
  cuda::DeviceMat lensMaps_[2];
};

}  // namespace cvn::stitcher

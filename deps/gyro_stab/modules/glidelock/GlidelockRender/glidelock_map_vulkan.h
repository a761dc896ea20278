// One lens's glidelock warp map computed by a Vulkan compute shader: the
// GPU form of GlidelockRender2's CPU map.
#pragma once

#include <opencv2/core.hpp>

#include <memory>

#include "GlidelockRender/warp_map.h"
#include "hpc/ulv_common.h"

namespace ulv {
class VulkanDevice;
class VulkanComputePipeline;
class VulkanCommandBuffer;
class VulkanTexture;
class VulkanBuffer;
}  // namespace ulv

namespace glidelock {

class GlidelockMapVulkan {
 public:
  GlidelockMapVulkan();
  ~GlidelockMapVulkan();
  GlidelockMapVulkan(const GlidelockMapVulkan&) = delete;
  GlidelockMapVulkan& operator=(const GlidelockMapVulkan&) = delete;

  // 0 ready, −1 failed; the command buffer is recorded once here.
  int Init(int width, int height);
  // Uploads the parameter block and the 51 quaternions (204 doubles) and
  // submits; the map arrives in `map` (height × width, CV_32FC2) at Wait.
  int Submit(const GlidelockMapParams* params, const double* quats, const cv::Mat& map);
  // 0 once the map of the last successful Submit is written.
  int Wait();

 private:
  ulv::aError InitVulkanResources();
  int InitCalcMap();
  int InitCalcMapTextureAndBuffer();
  int InitCalcMapCommandBuffer();

  std::shared_ptr<ulv::VulkanDevice> device_;
  std::shared_ptr<ulv::VulkanComputePipeline> calc_map_pipeline_;
  std::shared_ptr<ulv::VulkanCommandBuffer> cmd_buffer_;
  std::shared_ptr<ulv::VulkanTexture> map_tex_;
  std::shared_ptr<ulv::VulkanBuffer> gpu_param_buffer_;
  std::shared_ptr<ulv::VulkanBuffer> quat_buffer_;
  cv::Mat map_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace glidelock

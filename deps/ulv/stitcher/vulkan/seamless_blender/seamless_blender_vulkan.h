// The seamless blender of blender type VULKAN: the CPU seamless blender with
// the composition of the belt maps and the per-frame belt sampling run as
// compute shaders on the shared Vulkan device. Every submission waits for
// its fence; both command buffers are recorded once and re-submitted.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace cvn::stitcher {

class SeamlessBlenderVulkan : public SeamlessBlenderImpl {
 public:
  using TexturePair = std::array<std::shared_ptr<ulv::VulkanTexture>, 2>;

  struct FishLinePushConstants {
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
  };
  struct MapLinePushConstants {
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
  };

  SeamlessBlenderVulkan() = default;
  ~SeamlessBlenderVulkan() override = default;

  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForGlideLock(cv::InputArray map) override;
  ulv::aError init(const std::string& offsetText) override;
  // Device-memory frames: no Vulkan path takes them.
  int setFrame(const std::vector<cv::cuda::GpuMat>& frames) override;
  using SeamlessBlenderImpl::setFrame;
  int setFrame(cv::InputArray image0, cv::InputArray image1) override;
  int setFrame(cv::InputArray image) override;

  ulv::aError InitVulkan();
  void GetFish2LineMap();
  bool initMapLineInputSources(cv::Size frameSize);
  ulv::aError InitFishLineMaps();
  ulv::aError UpdateMapLineImagePipeLine(const uint32_t* spirv, uint32_t bytes);
  ulv::aError ConfigMapLineImageCmdBuf(std::shared_ptr<ulv::VulkanCommandBuffer>& commands);
  ulv::aError MapLineImage(cv::Mat& belt0, cv::Mat& belt1);
  int updateSeamMapVulkan(cv::Mat& map, bool temporal);

  std::shared_ptr<ulv::VulkanDevice> device_;
  TexturePair fish2SphereTextures_;
  TexturePair sphere2LineTextures_;
  TexturePair fish2LineOutTextures_;
  TexturePair inputTextures_;
  TexturePair beltOutTextures_;
  std::shared_ptr<ulv::VulkanComputePipeline> mapLinePipeline_;
  std::shared_ptr<ulv::VulkanComputePipeline> fishLinePipeline_;
  std::shared_ptr<ulv::VulkanCommandBuffer> mapLineCmdBuf_;
  std::shared_ptr<ulv::VulkanCommandBuffer> fishLineCmdBuf_;
  TexturePair fish2LineTextures_;
  std::shared_ptr<ulv::VulkanSampler> sampler_;
  FishLinePushConstants fishLinePushConstants_;
  MapLinePushConstants mapLinePushConstants_;
  bool fishLineMapsDirty_ = false;

 private:
  // Both setFrame forms after the mode check: images collected, reduced to
  // grey, uploaded, then the seam update.
  int setFrameImages(cv::InputArray image0, cv::InputArray image1, bool twoImages);
  // The seam estimate over freshly sampled belts and the bend of the map.
  int estimateSeamOnBelts(cv::Mat& map, bool temporal);
  // One preinitialised host-written texture made readable by the shaders.
  ulv::aError makeHostTexture(std::shared_ptr<ulv::VulkanTexture>& texture, VkFormat format,
                              int width, int height, VkImageUsageFlags usage);
  ulv::aError makeShaderOutput(std::shared_ptr<ulv::VulkanTexture>& texture, VkFormat format,
                               int width, int height);
  ulv::aError prepareHostTextures(const TexturePair& first, const TexturePair& second);
};

}  // namespace cvn::stitcher

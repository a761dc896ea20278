// The version-1 Vulkan back-end of the single-image HDR: the grey pipeline
// stays on the CPU at the processing size, the full-size colour step runs
// as one compute pass. Stills answer within the call; video frames and
// OpenGL-shared frames come one call late, the CPU work of the next frame
// overlapping the GPU pass of the one before. BGR24 and BGRA32 only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hdr_single_image/hdr_vulkan_support.h"
#include "hdr_single_image/singleImageHdrBase.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

class singleImageHdrVulkan : public singleImageHdrBase {
 public:
  singleImageHdrVulkan() = default;
  ~singleImageHdrVulkan() override = default;

  aError init(int32_t width, int32_t height) override;
  // A still comes back as BGRA whatever the pixel format; video frames in
  // the pixel format set.
  aError hdrImage(const cv::Mat& src, cv::Mat& dst) override;
  aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) override;
  // One or two sources used in turn (before init: any size; afterwards the
  // initialised size) and a destination that must be a storage texture.
  aError SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) override;
  aError UpdateSharedResouce(bool flush) override;

  static constexpr int64_t kSlotCount = 2;

 private:
  aError InitVulkanResources();
  aError ConfigCvtCmdBuf();
  // Records enhance command buffer `slot` (with the read-back in own-texture mode).
  aError RecordEnhance(size_t slot);
  // The working image, grey 0, the map and the strength into slot 0's textures.
  aError UploadFrame(const cv::Mat& bgra);
  // The enhancement map and the strength, for the shared route.
  aError UploadMap();
  aError RunEnhance(size_t slot, bool wait);

  std::shared_ptr<VulkanDevice> device_;
  std::array<std::shared_ptr<VulkanComputePipeline>, kSlotCount> enhance_pipelines_;
  std::array<std::shared_ptr<VulkanComputePipeline>, kSlotCount> convert_pipelines_;
  std::array<std::shared_ptr<VulkanCommandBuffer>, kSlotCount> enhance_commands_;
  std::array<std::shared_ptr<VulkanCommandBuffer>, kSlotCount> convert_commands_;
  std::vector<std::shared_ptr<VulkanTexture>> source_textures_;
  std::vector<std::shared_ptr<VulkanTexture>> colour_textures_;
  std::vector<std::shared_ptr<VulkanTexture>> grey_textures_;
  std::vector<std::shared_ptr<VulkanTexture>> grey_download_textures_;
  std::vector<std::shared_ptr<VulkanTexture>> skin_textures_;
  std::shared_ptr<VulkanTexture> luminance_texture_;
  std::shared_ptr<VulkanTexture> output_texture_;
  std::shared_ptr<VulkanBuffer> strength_buffer_;
  std::shared_ptr<VulkanSampler> sampler_;
  hdr_vk::SharedTextureCache shared_texture_cache_{false};
  cv::Mat current_frame_;
  cv::Mat next_frame_;
  bool shared_set_ = false;
  bool resources_ready_ = false;
  // The resources were built for the OpenGL-shared route.
  bool shared_resources_ = false;
  bool end_of_stream_ = false;
  // The number of sources of the last SetSharedResource.
  int64_t source_count_ = 0;
  int32_t frame_counter_ = 0;
  std::array<float, 16> transform_{};
};

}  // namespace ulv

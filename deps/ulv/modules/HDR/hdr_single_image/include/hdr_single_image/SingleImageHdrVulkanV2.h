// The version-2 Vulkan back-end of the single-image HDR: the version-2
// grey pipeline on the CPU at the processing size, the full-size gain pass
// on the GPU. Two task packages alternate, so that the GPU pass of one frame
// runs while the CPU works on the next: video and shared frames come one
// call late, stills within the call. In OpenGL-shared mode the reduction of
// the source to the grey also runs on the GPU.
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

class SingleImageHdrVulkanV2 : public singleImageHdrBase {
 public:
  // One complete set of textures, pipelines and command buffers.
  struct VulkanHdrTaskPackage {
    std::shared_ptr<VulkanComputePipeline> enhance_pipeline;
    std::shared_ptr<VulkanComputePipeline> convert_pipeline;
    std::shared_ptr<VulkanCommandBuffer> enhance_commands;
    std::shared_ptr<VulkanCommandBuffer> convert_commands;
    std::shared_ptr<VulkanTexture> colour_texture;
    std::shared_ptr<VulkanTexture> grey_texture;
    std::shared_ptr<VulkanTexture> grey_download_texture;
    std::shared_ptr<VulkanTexture> luminance_texture;
    std::shared_ptr<VulkanTexture> output_texture;
  };

  SingleImageHdrVulkanV2() = default;
  ~SingleImageHdrVulkanV2() override = default;

  aError init(int32_t width, int32_t height) override;
  aError hdrImage(const cv::Mat& src, cv::Mat& dst) override;
  aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) override;
  aError SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) override;
  aError UpdateSharedResouce(bool flush) override;

  // The package of the next frame and the one whose pass is still to be
  // delivered (for tests of the alternation); -1 for none.
  int32_t PendingPackageIndex() const;

 private:
  aError InitVulkanResources();
  aError BuildEnhanceVkCmdBuffer(VulkanHdrTaskPackage& package);
  aError BuildConvertVkCmdBuffer(VulkanHdrTaskPackage& package, size_t index);
  aError RecordEnhance(VulkanHdrTaskPackage& package);
  aError RecordConvert(VulkanHdrTaskPackage& package, size_t index);
  aError UpdateTaskPkgCvtCmdBuf();
  aError HdrDoublePiplineShared(bool flush);
  void EnhanceLuminanceV2();
  // The package after the pending one, the first when none is pending.
  std::shared_ptr<VulkanHdrTaskPackage> ChooseCurrentPackage() const;
  // Waits for the pending pass and reads its output into `dst`.
  aError DeliverPending(cv::Mat& dst);

  std::shared_ptr<VulkanDevice> device_;
  std::vector<std::shared_ptr<VulkanHdrTaskPackage>> task_packages_;
  std::shared_ptr<VulkanHdrTaskPackage> current_package_;
  std::shared_ptr<VulkanHdrTaskPackage> pending_package_;
  std::vector<std::shared_ptr<VulkanTexture>> source_textures_;
  std::shared_ptr<VulkanTexture> destination_texture_;
  std::shared_ptr<VulkanSampler> sampler_;
  hdr_vk::SharedTextureCache shared_texture_cache_{true};
  bool shared_mode_ = false;
  bool resources_ready_ = false;
  // The source list changed since the packages' copies were recorded.
  bool sources_unrecorded_ = false;
  int32_t package_count_ = 2;
  int32_t work_group_width_ = 16;
  int32_t work_group_height_ = 16;
  std::array<float, 16> transform_{};
};

}  // namespace ulv

// The Vulkan underwater back-end: the host compensates and brightens the
// frame and estimates the light and the quarter-size transmission map (the
// SIMD stages); one recorded compute pass removes the haze and applies the
// merged colour table. Video runs one frame behind: the pass of the previous
// frame overlaps the host statistics of the current one.
#pragma once

#include <array>
#include <memory>

#include "underwater/underwater_correction_simd_v2.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

class UnderwaterCorrectionVkV2 : public UnderwaterCorrectionSimdV2 {
 public:
  using UnderwaterCorrectionSimdV2::UnderwaterCorrectionSimdV2;
  ~UnderwaterCorrectionVkV2() override;

  aError Init() override;
  aError ProcessImage(const cv::Mat& input, cv::Mat& output) override;
  aError ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) override;
  aError AdjustLut() override;

 private:
  aError ConfigRemoveWaterThenLutCmdBuf(std::shared_ptr<VulkanCommandBuffer>& slot);
  aError CheckFrameFormat(const char* function) const;
  // The passes read 8-bit four-channel frames: -3 for another depth, -10 for
  // another channel count.
  aError CheckFrameLayout(const cv::Mat& input, const char* function) const;
  // Uploads the frame, the map and the light of one pass and submits it.
  aError SubmitPass(const cv::Mat& compensated, const cv::Mat& map, bool wait);
  aError DownloadPass(cv::Mat& output);

  struct PushConstants {
    float matrix[16];
    int32_t range;
    int32_t step;
    int32_t size;
    int32_t unused;
  };
  static_assert(sizeof(PushConstants) == 80, "push constant block");

  std::shared_ptr<VulkanDevice> device_;
  std::shared_ptr<VulkanSampler> sampler_;
  std::shared_ptr<VulkanCommandBuffer> cmd_buf_;
  std::shared_ptr<VulkanComputePipeline> remove_water_pipeline_;
  std::shared_ptr<VulkanTexture> in_tex_;
  std::shared_ptr<VulkanTexture> out_tex_;
  std::shared_ptr<VulkanTexture> trans_map_tex_;
  std::shared_ptr<VulkanTexture> lut_tex_;
  std::shared_ptr<VulkanBuffer> atmo_light_buf_;
  PushConstants push_consts_{};
  cv::Mat compensated_frame_;
  cv::Mat trans_map_;
  bool cmd_buf_dirty_ = true;
};

}  // namespace ulv

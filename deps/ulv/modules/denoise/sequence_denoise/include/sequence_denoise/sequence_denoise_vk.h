// The Vulkan back-end of the sequence denoiser: the window's lumas and flows
// live in textures and one compute dispatch per output frame averages them;
// the flows of the next window position are computed on the CPU meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sequence_denoise/sequence_denoise_base.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

class sequenceDenoiseVk : public sequenceDenoiseBase {
 public:
  // The parameter block of a pass, as the shader reads it.
  struct Params {
    int32_t center_slot = 0;
    int32_t ref_count = 0;
    int32_t oldest_slot = 0;
    float level = 0.0f;
  };

  ~sequenceDenoiseVk() override = default;

  // Window lengths 5, 7, 8 and 9 only.
  aError init(int32_t width, int32_t height, int32_t media_type) override;
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) override;
  aError denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) override;

  // Four lumas share a frame texture and two flows a flow texture; frame k
  // of a stream lands in texture slot k mod refCount_.
  static int32_t FrameTextureCount(uint32_t ref_count) { return static_cast<int32_t>((ref_count + 3) / 4); }
  static int32_t FlowTextureCount(uint32_t ref_count) { return static_cast<int32_t>((ref_count + 1) / 2); }

  cv::Mat denoised_luma_;
  std::shared_ptr<VulkanDevice> device_;
  std::vector<std::shared_ptr<VulkanTexture>> flow_maps_;
  std::vector<std::shared_ptr<VulkanTexture>> input_textures_;
  std::shared_ptr<VulkanTexture> output_img_;
  std::shared_ptr<VulkanBuffer> weight_buffer_;
  std::shared_ptr<VulkanSampler> sl_sampler_;
  std::shared_ptr<VulkanSampler> nearest_sampler_;
  std::shared_ptr<VulkanComputePipeline> pipeline_;
  std::shared_ptr<VulkanCommandBuffer> command_buffer_;
  uint32_t uploaded_count_ = 0;
  Params params_;
  // Texture slots whose frame's luma did not reach them: uploaded again from
  // the window before the next pass reads it.
  std::vector<int32_t> stale_slots_;

 private:
  int initVulkanResources();
  int createWeightBuffer();
  int createOriginImgVec();
  int createOriginFlowVec();
  // Samplers, pipeline and the command buffer recorded once (the pass).
  int createOriginCommandBuffer();
  // Puts the host-written textures into the general layout, once.
  int prepareHostTextures();
  // Each GPU step answers its failure (logged): a frame whose luma did not
  // come back from the pass is not handed out.
  aError uploadOriginNoiseTexture(const cv::Mat& yuv);
  // Uploads the lumas of `stale_slots_` again from the window's frames.
  aError uploadStaleSlots();
  aError uploadFlowTextures(uint32_t r);
  aError runDenoisePass(uint32_t r);
  // The pass's result composed with the chroma of window position r.
  aError appendPassOutput(uint32_t r, std::vector<cv::Mat>& outputs);
  aError denoiseWindowFrame(uint32_t r, std::vector<cv::Mat>& outputs);
  // Window positions nextIndex_ .. end - 1, one after another.
  aError denoiseWindowFrames(uint32_t end, std::vector<cv::Mat>& outputs);
  aError denoiseWindowFrameAndSlide(uint32_t r, std::vector<cv::Mat>& outputs, const cv::Mat& yuv,
                                    const cv::Mat& small);
};

}  // namespace ulv

// The Vulkan cartoon back-end: the three-stage pipeline of the CPU back-end
// with the two blurs of the difference of Gaussians, the eigenvector step (at
// 0.7 of the frame size) and the flow smoothing (one forward walk) in compute
// kernels. The three command buffers are recorded once at Init; per frame
// the inputs are written into host-visible linear images, the recording is
// submitted and the result read back from its download stage buffer.
#pragma once

#include <memory>

#include "cartoon/cartoon_style_base.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

class CartoonStyleVk : public CartoonStyleBase {
 public:
  friend struct CartoonStyleVkAccess;
  ~CartoonStyleVk() override;
  aError Init(int width, int height) override;
  aError ProcessFrame(cv::Mat src, cv::Mat* out) override;

  int WorkingWidth() const { return working_width_; }
  int WorkingHeight() const { return working_height_; }

 private:
  aError InitVk();
  int InitLicVk();
  int InitGaussianEdgeVk();
  int InitVectorVk();
  int InitLicTexAndSampler();
  int InitLicParamsBuffer();
  int InitLicCommandBuffer();
  int InitGaussianEdgeTexAndSampler();
  int InitGaussianEdgeCommandBuffer();
  int InitVectorTexAndSampler();
  int InitVectorCommandBuffer();

  void Analyse(const cv::Mat& src);
  aError VectorFieldJob();
  aError EdgeJob();
  void Flow();
  void AbstractLuminance();
  aError Compose(cv::Mat* out);
  void RotateBuffers();
  // Submits under the back-end's submit mutex, without waiting.
  static aError SubmitOnly(VulkanCommandBuffer& cmd);
  // Waits for a submitted command buffer.
  static aError Finish(VulkanCommandBuffer& cmd);
  // One GPU job: uploads `image` into `input`, submits `cmd`, waits for it and
  // downloads `output` into `result`; stops at the first step that fails
  // (a failed submission has nothing to wait for).
  static aError RunJob(const std::shared_ptr<VulkanTexture>& input, const cv::Mat& image, VulkanCommandBuffer& cmd,
                       const std::shared_ptr<VulkanTexture>& output, cv::Mat& result);

  std::shared_ptr<VulkanTexture> vfeild_tex_;
  std::shared_ptr<VulkanDevice> device_;
  std::shared_ptr<VulkanTexture> lic_tex_;
  // The tail smoothing's input and an intermediate image; the tail pipeline
  // is built and bound with them but no recording dispatches it.
  std::shared_ptr<VulkanTexture> lic_tmp_in_tex_;
  std::shared_ptr<VulkanTexture> lic_tmp_out_tex_;
  std::shared_ptr<VulkanTexture> edge_tex_;
  std::shared_ptr<VulkanBuffer> lic_params_buffer_;
  std::shared_ptr<VulkanCommandBuffer> lic_cmd_buf_;
  std::shared_ptr<VulkanSampler> lic_sampler_;
  std::shared_ptr<VulkanComputePipeline> lic_pipeline_;
  std::shared_ptr<VulkanComputePipeline> lic_tail_pipeline_;
  std::shared_ptr<VulkanTexture> gaussian_x_edge_src_;
  std::shared_ptr<VulkanTexture> gaussian_x_edge_dst_;
  std::shared_ptr<VulkanTexture> gaussian_y_edge_src_;
  std::shared_ptr<VulkanTexture> gaussian_y_edge_dst_;
  std::shared_ptr<VulkanSampler> gaussian_sampler_;
  std::shared_ptr<VulkanComputePipeline> gaussian_x_edge_pipeline_;
  std::shared_ptr<VulkanComputePipeline> gaussian_y_edge_pipeline_;
  std::shared_ptr<VulkanCommandBuffer> gaussian_edge_cmd_buf_;
  std::shared_ptr<VulkanTexture> vector_src_;
  std::shared_ptr<VulkanTexture> vector_dst_;
  std::shared_ptr<VulkanComputePipeline> vector_pipeline_;
  std::shared_ptr<VulkanCommandBuffer> vector_cmd_buf_;
  std::shared_ptr<VulkanSampler> vector_sampler_;
  // The frame size the caller draws; the stages run on frames made even
  // (their colour is I420), by repeating the last column and row.
  int output_width_ = 0;
  int output_height_ = 0;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int working_width_ = 0;
  int working_height_ = 0;
  cv::Mat padded_out_;
};

}  // namespace ulv

// The block denoiser on a Vulkan device: the block search stays on the CPU,
// the merge of the motion-compensated blocks runs in compute shaders, and
// each call overlaps the GPU merge of one frame with the block search of the
// next, so frames leave one call later than on the CPU.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "block_flow_denoise/block_denoise_base.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

class BlockDenoiseVulkan : public BlockDenoiseBase {
 public:
  BlockDenoiseVulkan();
  ~BlockDenoiseVulkan() override;

  // The base's checks, a radius of at most 3 and 16 x 16 blocks; then every
  // texture, stage buffer and the sampler are made once. -60
  // "nullptr == device_" without a Vulkan device.
  aError Init(int32_t width, int32_t height, bool chroma, int32_t block_size, int32_t radius,
              int32_t limit) override;
  aError DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                           int32_t th_sad) override;
  aError DenoiseVideoWithPreFrames(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                   int32_t th_sad) override;
  aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) override;

 private:
  friend struct BlockDenoiseVulkanAccess;
  using PlaneTextures = std::vector<std::shared_ptr<VulkanTexture>>;

  // The front record's window for window index n and its block search.
  void PrepareFrontInfo(int32_t n);
  // The front record's block records into the flow textures; it becomes the
  // pending frame.
  aError SyncData();
  // The pending frame merged on the GPU into `output` (I420); nothing
  // without one.
  aError ProcessFlowVulkanAsyncFast(cv::Mat& output);
  // Records the pending frame's commands into the buffer of `slot` (made
  // there at the first recording).
  aError ConfigProcessFlowCmdBuf(int32_t cur, int32_t start, int32_t end, int32_t th_sad,
                                 std::shared_ptr<VulkanCommandBuffer>& slot);
  aError UpdatePipelines(int32_t cur, int32_t start, int32_t end);
  aError UploadPlanes(const NoiseFrame& frame, const PlaneTextures& textures);
  // The GPU pass of the pending frame beside the block search of window
  // index n; the merged frame is appended to `dst` when given and the merge
  // succeeded. `merge` receives the status of the pass.
  aError Cycle(int32_t n, std::vector<cv::Mat>* dst, aError& merge);
  // The cycles of window indices output_index_ .. end.
  aError Cycles(int32_t end, std::vector<cv::Mat>& dst);
  // Both directions' video calls; `middle` is the window index a new frame
  // is searched at (the middle two-sided, the newest one-sided).
  aError DenoiseStream(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num, int32_t th_sad,
                       int32_t middle);
  aError Drain(std::vector<cv::Mat>& dst);
  aError MakeTexture(uint32_t width, uint32_t height, VkImageUsageFlags usage, VkDescriptorType type,
                     bool upload, bool download, std::shared_ptr<VulkanTexture>& texture);
  // Records the copies of the plane (whole, or its strips right of and below
  // the block grid) from the current frame into the output.
  aError RecordPlaneCopy(VulkanCommandBuffer& buffer, int plane, const std::shared_ptr<VulkanTexture>& source,
                         bool whole, bool after_dispatch);

  std::shared_ptr<VulkanDevice> device_;
  std::map<int32_t, std::shared_ptr<VulkanComputePipeline>> luma_pipelines_;
  std::map<int32_t, std::shared_ptr<VulkanComputePipeline>> chroma_pipelines_;
  std::shared_ptr<VulkanCommandBuffer> process_flow_cmd_buf_;
  std::deque<PlaneTextures> source_textures_;
  std::deque<std::shared_ptr<VulkanTexture>> flow_textures_;
  std::array<std::shared_ptr<VulkanTexture>, 3> output_textures_;
  VulkanTextureProp flow_tiling_;
  std::shared_ptr<VulkanSampler> sampler_;
  int32_t received_frame_count_ = 0;
  int32_t uploaded_frame_count_ = 0;
  // Frames before the newest whose staging copies went with failed passes.
  int32_t uncopied_frame_count_ = 0;
  DenoiseInfo last_info_{0, 0, 0, 0, 0, 0, 400, 0};
  int32_t local_size_x_ = 32;
  int32_t local_size_y_ = 1;
};

}  // namespace ulv

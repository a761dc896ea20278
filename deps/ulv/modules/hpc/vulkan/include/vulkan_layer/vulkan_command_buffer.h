// Records and runs GPU work: one command pool, one primary command buffer and
// one fence on the device's compute queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

struct VulkanBarrierInfo {
  uint32_t src_stage_mask;
  uint32_t dst_stage_mask;
  uint32_t src_access_mask;
  uint32_t dst_access_mask;
};

struct VulkanImageBarrierInfo {
  uint32_t src_stage_mask;
  uint32_t dst_stage_mask;
  uint32_t src_access_mask;
  uint32_t dst_access_mask;
  uint32_t old_layout;
  uint32_t new_layout;
};

// One VkEvent, the object the event recorders take.
class VulkanEvent {
 public:
  explicit VulkanEvent(std::shared_ptr<VulkanDevice> device);
  ~VulkanEvent();
  VulkanEvent(const VulkanEvent&) = delete;
  VulkanEvent& operator=(const VulkanEvent&) = delete;
  aError Create();
  VkEvent Handle() const { return event_; }

 private:
  std::shared_ptr<VulkanDevice> vulkan_device_;
  VkEvent event_ = VK_NULL_HANDLE;
};

// Work groups covering `size` invocations with groups of `local` (local > 0).
inline uint32_t GroupCount(uint32_t size, uint32_t local) {
  return static_cast<uint32_t>((static_cast<uint64_t>(size) + local - 1) / local);
}

class VulkanCommandBuffer {
 public:
  explicit VulkanCommandBuffer(std::shared_ptr<VulkanDevice> device);
  ~VulkanCommandBuffer();
  VulkanCommandBuffer(const VulkanCommandBuffer&) = delete;
  VulkanCommandBuffer& operator=(const VulkanCommandBuffer&) = delete;

  aError Create();
  aError CreateFence();
  aError CreateCommandPool();
  aError AllocCommandBuffer();
  aError Reset();
  aError Begin();
  // VK_ERROR_INITIALIZATION_FAILED on a command buffer never created.
  VkResult End();

  // The recorders log and record nothing on a command buffer never created.

  void BindPipeline(const std::shared_ptr<VulkanComputePipeline>& pipeline);
  void PushConstants(const void* data, uint32_t size, uint32_t offset);
  void Dispatch(uint32_t x, uint32_t y);
  void DispatchForSize(uint32_t width, uint32_t height);
  void ExecutionBarrier(uint32_t src_stage_mask, uint32_t dst_stage_mask);
  void GlobalMemoryBarrier(const VulkanBarrierInfo& info);
  void BufferBarrier(const std::shared_ptr<VulkanBuffer>& buffer, const VulkanBarrierInfo& info);
  void ImageBarrier(const std::shared_ptr<VulkanTexture>& texture, const VulkanImageBarrierInfo& info);
  void SetEvent(const std::shared_ptr<VulkanEvent>& event, uint32_t stage_mask);
  void ResetEvent(const std::shared_ptr<VulkanEvent>& event, uint32_t stage_mask);
  void WaitEvent(const std::shared_ptr<VulkanEvent>& event, uint32_t src_stage_mask,
                 uint32_t dst_stage_mask);

  aError Submit(bool wait, uint32_t wait_count = 0, const VkSemaphore* wait_semaphores = nullptr,
                uint32_t signal_count = 0, const VkSemaphore* signal_semaphores = nullptr);
  // Waits for the last submission; after a failed submission answers at once
  // with VK_ERROR_UNKNOWN (the fence would never signal), without a fence
  // (never created) with VK_ERROR_INITIALIZATION_FAILED.
  VkResult WaitFence();
  VkResult WaitFence(uint64_t timeout_ns);

  VkCommandBuffer Handle() const { return command_buffer_; }

  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  std::shared_ptr<VulkanDevice> vulkan_device_;
  std::string tag_;
  VkFence fence_ = VK_NULL_HANDLE;
  std::shared_ptr<VulkanComputePipeline> pipeline_;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;

 private:
  // Whether there is a command buffer to record into; logs the miss for `function`.
  bool Recordable(const char* function) const;

  bool submit_failed_ = false;
};

// One shared GPU image handed to the HDR module.
struct SharedGpuResource {
  explicit SharedGpuResource(std::shared_ptr<void> object)
      : type(CUDA), object(std::move(object)) {}

  std::shared_ptr<VulkanTexture> GetVulkanTexture() const {
    return std::static_pointer_cast<VulkanTexture>(object);
  }
  int32_t VulkanTextureWidth() const { return static_cast<int32_t>(GetVulkanTexture()->Width()); }
  int32_t VulkanTextureHeight() const { return static_cast<int32_t>(GetVulkanTexture()->Height()); }

  eComputeType type;
  int32_t value0 = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  std::shared_ptr<void> object;
};

}  // namespace ulv

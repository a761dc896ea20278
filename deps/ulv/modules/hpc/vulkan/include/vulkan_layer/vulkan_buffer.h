// One Vulkan buffer with its host-visible memory: parameter buffers of the
// compute modules and stage buffers of textures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_device.h"

namespace ulv {

// A buffer memory barrier: source access, destination access, source stage, destination stage.
class VulkanBufferLayoutTransition {
 public:
  // All four arguments are uint32_t, so a swapped pair still compiles. Accesses come first here,
  // whereas VulkanBarrierInfo lists the stages first.
  VulkanBufferLayoutTransition(uint32_t src_access, uint32_t dst_access, uint32_t src_stage,
                               uint32_t dst_stage)
      : src_access_(src_access), dst_access_(dst_access), src_stage_(src_stage), dst_stage_(dst_stage) {}
  // Buffer and range arrive per call and the object holds only masks, so one transition can serve
  // several buffers.
  void Record(VkCommandBuffer command_buffer, VkBuffer buffer, VkDeviceSize offset,
              VkDeviceSize size) const;

  uint32_t src_access_;
  uint32_t dst_access_;
  uint32_t src_stage_;
  uint32_t dst_stage_;
};

class VulkanBuffer {
 public:
  explicit VulkanBuffer(std::shared_ptr<VulkanDevice> device);
  ~VulkanBuffer();
  // A copy would hold the same VkBuffer and VkDeviceMemory handles as its source; sharing goes
  // through std::shared_ptr instead.
  VulkanBuffer(const VulkanBuffer&) = delete;
  VulkanBuffer& operator=(const VulkanBuffer&) = delete;

  // Separate from construction so that failure can be returned as an aError.
  aError Create(uint32_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                VkDescriptorType descriptor_type);

  aError Upload(const void* data, uint32_t size);
  aError Upload(const cv::Mat& src_image);
  aError Upload(const cv::Mat& src_image, int channel_offset, int buffer_channels);
  // The buffer stores a byte size but no width or height, so the caller has to supply tex_w and
  // tex_h.
  aError UploadToROI(const cv::Mat& src_image, int offset_x, int offset_y, int tex_w, int tex_h);
  aError Download(void* data, uint32_t size);
  aError Download(cv::Mat& dst_image);
  aError Download(cv::Mat& dst_image, int channel_offset, int buffer_channels);
  aError DownloadFromROI(cv::Mat& dst_image, int offset_x, int offset_y, int tex_w, int tex_h);

  aError CreateUploadStageBuffer();
  aError CreateDownloadStageBuffer();
  // This and the next two calls take a command buffer: bytes move when it executes, so the host
  // must wait for that submission before reading a download stage buffer.
  void CopyFromStageBuffer(VkCommandBuffer command_buffer);
  void CopyToStageBuffer(VkCommandBuffer command_buffer);
  void CopyToBuffer(VkCommandBuffer command_buffer, const std::shared_ptr<VulkanBuffer>& dst);

  uint32_t Size() const { return size_; }
  VkBuffer Handle() const { return buffer_; }

  VkDescriptorBufferInfo buffer_info_{};
  VkDescriptorType descriptor_type_ = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  // Shared ownership keeps the device object alive for as long as this buffer refers to it.
  std::shared_ptr<VulkanDevice> vulkan_device_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  uint32_t size_ = 0;
  // Stage buffers are of this same class; both slots start empty.
  std::shared_ptr<VulkanBuffer> in_stage_buffer_;
  std::shared_ptr<VulkanBuffer> out_stage_buffer_;
  std::string tag_;

 private:
  // Maps the whole allocation, runs `copy` on it and unmaps; uploads flush.
  template <typename Copy>
  aError Mapped(bool upload, const char* function, Copy copy);
  // Taking the slot by pointer lets one helper fill either stage buffer.
  aError MakeStageBuffer(std::shared_ptr<VulkanBuffer>* slot, VkBufferUsageFlags usage,
                         VkMemoryPropertyFlags properties);
  // Distinct from size_, since Vulkan may require more memory for a buffer than the size
  // requested.
  VkDeviceSize AllocationSize() const;
};

}  // namespace ulv

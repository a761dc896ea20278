// The 2-D image of the Vulkan back-end: image, memory and view, bound by
// pipelines as a sampled or storage image, with host transfers directly
// through mapped linear memory or through stage buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_device.h"

namespace ulv {

// A stored image barrier: old layout, new layout, source access, destination
// access, source stage, destination stage.
class VulkanImageLayoutTransition {
 public:
  VulkanImageLayoutTransition(uint32_t old_layout, uint32_t new_layout, uint32_t src_access,
                              uint32_t dst_access, uint32_t src_stage, uint32_t dst_stage)
      : old_layout_(old_layout), new_layout_(new_layout), src_access_(src_access),
        dst_access_(dst_access), src_stage_(src_stage), dst_stage_(dst_stage) {}
  void Record(VkCommandBuffer command_buffer, VkImage image) const;

  uint32_t old_layout_;
  uint32_t new_layout_;
  uint32_t src_access_;
  uint32_t dst_access_;
  uint32_t src_stage_;
  uint32_t dst_stage_;
};

// The tiling chooser's answer for an input texture the host writes.
struct VulkanTextureProp {
  bool support_linear = false;
  VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
  VkMemoryPropertyFlags memory_property = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  bool SupportLinear() const { return support_linear; }
};
VulkanTextureProp ChooseVulkanTextureTiling(VkFormat format);

class VulkanTexture {
 public:
  explicit VulkanTexture(std::shared_ptr<VulkanDevice> device);
  virtual ~VulkanTexture();
  VulkanTexture(const VulkanTexture&) = delete;
  VulkanTexture& operator=(const VulkanTexture&) = delete;

  // `view_format` 0 views the image in its own format; another format of the
  // same texel size makes a mutable-format image; one of another size is -10.
  aError CreateTexture2D(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                         VkImageTiling tiling, VkMemoryPropertyFlags memory_property,
                         VkImageLayout initial_layout, VkDescriptorType descriptor_type,
                         bool unused_flag, VkFormat view_format);
  // The same in memory exported as an opaque file descriptor (kept in
  // `external_fd_`, owned by the texture); `fd` receives it and `allocation_size`
  // the size of the memory behind it.
  aError CreateExternalTexture2D(VkFormat format, uint32_t width, uint32_t height,
                                 VkImageUsageFlags usage, VkImageTiling tiling,
                                 VkMemoryPropertyFlags memory_property, VkImageLayout initial_layout,
                                 VkDescriptorType descriptor_type, int* fd,
                                 uint64_t* allocation_size, VkFormat view_format);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  VkFormat Format() const { return format_; }

  // Stage buffers and their recorded copies.
  void CreateUploadStageBuffer(VkImageLayout old_layout);
  void CreateDownloadStageBuffer(VkImageLayout old_layout);
  void CopyFromStageBuffer(VkCommandBuffer command_buffer);
  void CopyToStageBuffer(VkCommandBuffer command_buffer);
  aError CopyToTexture(VkCommandBuffer command_buffer, std::shared_ptr<VulkanTexture> texture_ptr,
                       bool barrier);
  aError CopyToTexture(VkCommandBuffer command_buffer, std::shared_ptr<VulkanTexture> dst_tex,
                       cv::Rect roi, cv::Point dst_pos, bool barrier);

  // Host transfers. Uploads: `stage` asks for the upload stage buffer; with
  // `auto_stage` the stage buffer is used exactly when it exists.
  virtual aError Upload(const cv::Mat& src_image, int channel, bool stage, bool auto_stage);
  virtual aError Upload(const cv::Mat& src_image, bool stage, bool auto_stage);
  virtual aError UploadToROI(const cv::Mat& src_image, int offset_x, int offset_y, bool stage,
                             bool auto_stage);
  virtual aError Download(cv::Mat& dst_image, int channel);
  virtual aError Download(cv::Mat& dst_image);
  virtual aError DownloadFromROI(cv::Mat& dst_image, int offset_x, int offset_y);

  std::shared_ptr<VulkanDevice> vulkan_device_;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkImageView image_view_ = VK_NULL_HANDLE;
  VkDescriptorImageInfo image_info_{};
  VkDescriptorType descriptor_type_ = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  VkImageLayout initial_layout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  VkSamplerYcbcrConversion ycbcr_conversion_ = VK_NULL_HANDLE;
  VkSampler sampler_ = VK_NULL_HANDLE;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkImageTiling tiling_ = VK_IMAGE_TILING_OPTIMAL;
  VkMemoryPropertyFlags memory_property_ = 0;
  std::shared_ptr<VulkanImageLayoutTransition> before_download_;
  std::shared_ptr<VulkanBufferLayoutTransition> after_download_;
  std::shared_ptr<VulkanBuffer> out_stage_buffer_;
  std::shared_ptr<VulkanImageLayoutTransition> before_upload_;
  std::shared_ptr<VulkanImageLayoutTransition> after_upload_;
  std::shared_ptr<VulkanBuffer> in_stage_buffer_;
  std::string tag_;
  bool own_memory_ = false;
  bool allocated_ = false;
  int32_t external_value_ = 0;
  int external_fd_ = -1;
  uint64_t allocation_size_ = 0;

 protected:
  aError CreateImage2D(VkFormat format, VkImageUsageFlags usage, VkImageTiling tiling,
                       VkMemoryPropertyFlags memory_property, VkImageLayout initial_layout,
                       VkDeviceMemory memory, bool exportable, bool mutable_format);
  aError CreateImageView2D(VkFormat format, VkImage image);
  aError DownloadTexture(cv::Mat& dst_image);
  aError DownloadTexture(cv::Mat& dst_image, int channel);
  aError DownloadTextureFromROI(cv::Mat& dst_image, int offset_x, int offset_y);

 private:
  aError StoreAndCheck(VkFormat format, uint32_t width, uint32_t height, VkImageTiling tiling,
                       VkMemoryPropertyFlags memory_property, VkImageLayout initial_layout,
                       VkDescriptorType descriptor_type, VkFormat view_format,
                       const char* function);
  bool DirectPossible() const;
  bool UseUploadStage(bool stage, bool auto_stage) const;
  template <typename Copy>
  aError Mapped(bool upload, const char* function, Copy copy);
};

}  // namespace ulv

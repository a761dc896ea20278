#include "vulkan_layer/vulkan_texture.h"

#include <unistd.h>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"
#include "vulkan_layer/vulkan_utils.h"

namespace ulv {

void VulkanImageLayoutTransition::Record(VkCommandBuffer command_buffer, VkImage image) const {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access_;
  barrier.dstAccessMask = dst_access_;
  barrier.oldLayout = static_cast<VkImageLayout>(old_layout_);
  barrier.newLayout = static_cast<VkImageLayout>(new_layout_);
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(command_buffer, src_stage_, dst_stage_, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
}

VulkanTextureProp ChooseVulkanTextureTiling(VkFormat format) {
  VulkanTextureProp prop;
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  if (device && device->LinearTilingSampledSupport(format)) {
    prop = {true, VK_IMAGE_TILING_LINEAR, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT};
  }
  return prop;
}

namespace {

bool IsOtherFormat(VkFormat view_format, VkFormat format) {
  return view_format != VK_FORMAT_UNDEFINED && view_format != format;
}

}  // namespace

VulkanTexture::VulkanTexture(std::shared_ptr<VulkanDevice> device) : vulkan_device_(std::move(device)) {}

VulkanTexture::~VulkanTexture() {
  if (vulkan_device_ && vulkan_device_->device_ != VK_NULL_HANDLE) {
    VkDevice device = vulkan_device_->device_;
    if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(device, sampler_, nullptr);
    if (ycbcr_conversion_ != VK_NULL_HANDLE) {
      auto destroy = reinterpret_cast<PFN_vkDestroySamplerYcbcrConversionKHR>(
          vkGetDeviceProcAddr(device, "vkDestroySamplerYcbcrConversionKHR"));
      if (destroy != nullptr) destroy(device, ycbcr_conversion_, nullptr);
    }
    if (own_memory_ && memory_ != VK_NULL_HANDLE) vkFreeMemory(device, memory_, nullptr);
    if (image_ != VK_NULL_HANDLE) vkDestroyImage(device, image_, nullptr);
    if (image_view_ != VK_NULL_HANDLE) vkDestroyImageView(device, image_view_, nullptr);
  }
  if (external_fd_ >= 0) ::close(external_fd_);
}

aError VulkanTexture::StoreAndCheck(VkFormat format, uint32_t width, uint32_t height,
                                    VkImageTiling tiling, VkMemoryPropertyFlags memory_property,
                                    VkImageLayout initial_layout, VkDescriptorType descriptor_type,
                                    VkFormat view_format, const char* function) {
  if (allocated_) return aError(-4, "resources is allocated");
  width_ = width;
  height_ = height;
  format_ = format;
  descriptor_type_ = descriptor_type;
  tiling_ = tiling;
  memory_property_ = memory_property;
  initial_layout_ = initial_layout;
  ULV_FAIL_IF(!vulkan_device_ || vulkan_device_->device_ == VK_NULL_HANDLE, -11, function);
  if (vulkan_utils::FormatBytes(format) == 0) {
    LLOG(ERROR) << "ulv: unsupported pixel format:" << static_cast<int>(format);
    return aError(-60, "unsupported format");
  }
  const uint32_t max_dim = vulkan_device_->properties_.limits.maxImageDimension2D;
  ULV_FAIL_IF(width == 0 || height == 0 || width > max_dim || height > max_dim, -10, function);
  // A view in another format needs a mutable-format image of the same texel size.
  ULV_FAIL_IF(view_format != VK_FORMAT_UNDEFINED &&
                  vulkan_utils::FormatBytes(view_format) != vulkan_utils::FormatBytes(format),
              -10, function);
  return aError::Ok();
}

aError VulkanTexture::CreateTexture2D(VkFormat format, uint32_t width, uint32_t height,
                                      VkImageUsageFlags usage, VkImageTiling tiling,
                                      VkMemoryPropertyFlags memory_property,
                                      VkImageLayout initial_layout, VkDescriptorType descriptor_type,
                                      bool /*unused_flag*/, VkFormat view_format) {
  const char* fn = "ulv::VulkanTexture::CreateTexture2D";
  aError status = StoreAndCheck(format, width, height, tiling, memory_property, initial_layout,
                                descriptor_type, view_format, fn);
  if (!status.ok()) return status;
  ULV_RETURN_IF_ERROR(CreateImage2D(format, usage, tiling, memory_property, initial_layout,
                                    VK_NULL_HANDLE, false, IsOtherFormat(view_format, format)),
                      fn);
  ULV_RETURN_IF_ERROR(CreateImageView2D(view_format != VK_FORMAT_UNDEFINED ? view_format : format,
                                        image_), fn);
  image_info_ = {VK_NULL_HANDLE, image_view_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  allocated_ = true;
  return aError::Ok();
}

aError VulkanTexture::CreateExternalTexture2D(VkFormat format, uint32_t width, uint32_t height,
                                              VkImageUsageFlags usage, VkImageTiling tiling,
                                              VkMemoryPropertyFlags memory_property,
                                              VkImageLayout initial_layout,
                                              VkDescriptorType descriptor_type, int* fd,
                                              uint64_t* allocation_size, VkFormat view_format) {
  const char* fn = "ulv::VulkanTexture::CreateExternalTexture2D";
  aError status = StoreAndCheck(format, width, height, tiling, memory_property, initial_layout,
                                descriptor_type, view_format, fn);
  if (!status.ok()) return status;
  if (!vulkan_device_->IsDeviceExtensionSupported("VK_KHR_external_memory_fd") ||
      vkGetMemoryFdKHR == nullptr) {
    return aError(-60, "VK_KHR_external_memory_fd is not supported.");
  }
  ULV_RETURN_IF_ERROR(CreateImage2D(format, usage, tiling, memory_property, initial_layout,
                                    VK_NULL_HANDLE, true, IsOtherFormat(view_format, format)),
                      fn);
  VkMemoryGetFdInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR;
  info.memory = memory_;
  info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  int exported = -1;
  ULV_VK_CHECK(vkGetMemoryFdKHR(vulkan_device_->device_, &info, &exported),
               "vkGetMemoryFdKHR failed!", fn);
  external_fd_ = exported;
  if (fd != nullptr) *fd = exported;
  if (allocation_size != nullptr) *allocation_size = allocation_size_;
  ULV_RETURN_IF_ERROR(CreateImageView2D(view_format != VK_FORMAT_UNDEFINED ? view_format : format,
                                        image_), fn);
  image_info_ = {VK_NULL_HANDLE, image_view_, VK_IMAGE_LAYOUT_GENERAL};
  allocated_ = true;
  return aError::Ok();
}

aError VulkanTexture::CreateImage2D(VkFormat format, VkImageUsageFlags usage, VkImageTiling tiling,
                                    VkMemoryPropertyFlags memory_property,
                                    VkImageLayout initial_layout, VkDeviceMemory memory,
                                    bool exportable, bool mutable_format) {
  const char* fn = "ulv::VulkanTexture::CreateImage2D";
  const VkDevice device = vulkan_device_->device_;
  const uint32_t family = static_cast<uint32_t>(vulkan_device_->queue_family_index_);
  VkExternalMemoryImageCreateInfo external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
  external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.pNext = exportable ? &external : nullptr;
  info.flags = (exportable ? VK_IMAGE_CREATE_ALIAS_BIT : 0) |
               (mutable_format ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width_, height_, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = tiling;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.queueFamilyIndexCount = 1;
  info.pQueueFamilyIndices = &family;
  info.initialLayout = initial_layout;
  ULV_VK_CHECK(vkCreateImage(device, &info, nullptr, &image_), "vkCreateImage failed!", fn);

  VkMemoryRequirements reqs{};
  vkGetImageMemoryRequirements(device, image_, &reqs);
  const int type = vulkan_device_->FindMemoryType(reqs.memoryTypeBits, memory_property);
  if (type < 0) {
    LLOG(ERROR) << "ulv: memory requirement not match";
    return aError(-60, "memory requirement not match");
  }
  if (memory != VK_NULL_HANDLE) {
    memory_ = memory;
    own_memory_ = false;
  } else {
    VkExportMemoryAllocateInfo export_info{};
    export_info.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
    export_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.pNext = exportable ? &export_info : nullptr;
    alloc.allocationSize = reqs.size;
    alloc.memoryTypeIndex = static_cast<uint32_t>(type);
    ULV_VK_CHECK(vkAllocateMemory(device, &alloc, nullptr, &memory_), "vkAllocateMemory failed!", fn);
    own_memory_ = true;
    allocation_size_ = reqs.size;
  }
  ULV_VK_CHECK(vkBindImageMemory(device, image_, memory_, 0), "vkBindImageMemory failed!", fn);
  return aError::Ok();
}

aError VulkanTexture::CreateImageView2D(VkFormat format, VkImage image) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  ULV_VK_CHECK(vkCreateImageView(vulkan_device_->device_, &info, nullptr, &image_view_),
               "vkCreateImageView failed!", "ulv::VulkanTexture::CreateImageView2D");
  return aError::Ok();
}

}  // namespace ulv

#include "vulkan_layer/vulkan_sampler.h"

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"

namespace ulv {

VkSamplerCreateInfo MakeSamplerCreateInfo(VkFilter min_filter, VkFilter mag_filter,
                                          VkSamplerAddressMode address_mode,
                                          VkBool32 unnormalized_coordinates) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = mag_filter;
  info.minFilter = min_filter;
  const bool unnormalized = unnormalized_coordinates == VK_TRUE;
  info.mipmapMode = unnormalized ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = address_mode;
  info.addressModeV = address_mode;
  info.addressModeW = address_mode;
  info.mipLodBias = 0.0f;
  // No anisotropy: the device enables no optional features, and the compute
  // shaders sample at an explicit level, where a driver that still applies
  // anisotropic filtering (lavapipe does) widens every tap; a linear sampler
  // is a plain bilinear filter, a nearest one returns the texel itself.
  info.anisotropyEnable = VK_FALSE;
  info.maxAnisotropy = 1.0f;
  info.compareEnable = VK_FALSE;
  info.compareOp = VK_COMPARE_OP_ALWAYS;
  info.minLod = 0.0f;
  info.maxLod = 0.0f;
  info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
  info.unnormalizedCoordinates = unnormalized_coordinates;
  return info;
}

VulkanSampler::VulkanSampler(std::shared_ptr<VulkanDevice> device) : vulkan_device_(std::move(device)) {}

VulkanSampler::~VulkanSampler() {
  if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(vulkan_device_->device_, sampler_, nullptr);
}

aError VulkanSampler::Create(VkFilter min_filter, VkFilter mag_filter,
                             VkSamplerAddressMode address_mode, VkBool32 unnormalized_coordinates,
                             VkDescriptorType descriptor_type) {
  const char* fn = "ulv::VulkanSampler::Create";
  ULV_FAIL_IF(!vulkan_device_ || vulkan_device_->device_ == VK_NULL_HANDLE, -11, fn);
  VkSamplerCreateInfo info =
      MakeSamplerCreateInfo(min_filter, mag_filter, address_mode, unnormalized_coordinates);
  VkSampler sampler = VK_NULL_HANDLE;
  ULV_VK_CHECK(vkCreateSampler(vulkan_device_->device_, &info, nullptr, &sampler),
               "vkCreateSampler failed!", fn);
  if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(vulkan_device_->device_, sampler_, nullptr);
  sampler_ = sampler;
  descriptor_image_info_ = {sampler_, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  descriptor_type_ = descriptor_type;
  return aError::Ok();
}

}  // namespace ulv

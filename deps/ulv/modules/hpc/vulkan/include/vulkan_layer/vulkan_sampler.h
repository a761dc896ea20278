// One Vulkan sampler with the descriptor information pipelines bind.
#pragma once

#include <memory>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_device.h"

namespace ulv {

// The sampler creation record for the arguments: level 0 only, without
// anisotropy; unnormalised coordinates with the nearest mip mode.
VkSamplerCreateInfo MakeSamplerCreateInfo(VkFilter min_filter, VkFilter mag_filter,
                                          VkSamplerAddressMode address_mode,
                                          VkBool32 unnormalized_coordinates);

class VulkanSampler {
 public:
  explicit VulkanSampler(std::shared_ptr<VulkanDevice> device);
  ~VulkanSampler();
  VulkanSampler(const VulkanSampler&) = delete;
  VulkanSampler& operator=(const VulkanSampler&) = delete;

  aError Create(VkFilter min_filter, VkFilter mag_filter, VkSamplerAddressMode address_mode,
                VkBool32 unnormalized_coordinates,
                VkDescriptorType descriptor_type = VK_DESCRIPTOR_TYPE_SAMPLER);

  std::shared_ptr<VulkanDevice> vulkan_device_;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDescriptorImageInfo descriptor_image_info_{};
  uint32_t descriptor_type_ = VK_DESCRIPTOR_TYPE_SAMPLER;
};

}  // namespace ulv

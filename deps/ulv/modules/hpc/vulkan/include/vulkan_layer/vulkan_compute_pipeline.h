// One compute shader with its descriptor-set layout, pool and set, pipeline
// layout (with an optional push-constant range) and pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

// Whether a driver version, split into major and minor by the Vulkan version
// layout, takes update-after-bind descriptors: major at least 1 and minor at
// least 2, two separate tests.
bool DriverTakesUpdateAfterBind(int major, int minor);

class VulkanComputePipeline {
 public:
  struct Binding {
    int binding = 0;
    std::shared_ptr<VulkanTexture> texture;
    std::shared_ptr<VulkanBuffer> buffer;
    std::shared_ptr<VulkanSampler> sampler;
    std::shared_ptr<std::vector<std::shared_ptr<VulkanTexture>>> textures;
    std::shared_ptr<std::vector<std::shared_ptr<VulkanBuffer>>> buffers;
    std::shared_ptr<std::vector<std::shared_ptr<VulkanSampler>>> samplers;
    int kind = 0;

    VkDescriptorType DescriptorType() const;
    uint32_t DescriptorCount() const;
  };

  explicit VulkanComputePipeline(std::shared_ptr<VulkanDevice> device);
  ~VulkanComputePipeline();
  VulkanComputePipeline(const VulkanComputePipeline&) = delete;
  VulkanComputePipeline& operator=(const VulkanComputePipeline&) = delete;

  void SetBinding(int binding, std::shared_ptr<VulkanBuffer> buffer);
  void SetBinding(int binding, std::shared_ptr<VulkanTexture> texture);
  void SetBinding(int binding, std::shared_ptr<VulkanSampler> sampler);
  void SetBinding(int binding, std::shared_ptr<VulkanTexture> texture, VkDescriptorType type);
  // 0 when a binding of that number was removed, else the number itself.
  int RemoveBinding(int binding);
  aError SetPushConstantRange(uint32_t size, uint32_t offset);

  aError Create(const uint32_t* spv_code, uint32_t spv_size);
  aError Create(const uint8_t* spv_code, uint32_t spv_size);
  aError Create(const char* glsl_code);
  aError CreatePipeline(VkShaderModule shader_module);
  aError CreateDescriptorSet();
  aError UpdateDescriptorSet();
  void Bind(VkCommandBuffer command_buffer);

  const std::vector<Binding>& Bindings() const { return bindings_; }
  // Whether the layout was made update-after-bind.
  bool UpdateAfterBindLayout() const { return update_after_bind_layout_; }

  std::shared_ptr<VulkanDevice> vulkan_device_;
  VkDescriptorSetLayout descriptor_set_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet descriptor_set_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  uint32_t local_size_x_ = 0;
  uint32_t local_size_y_ = 0;
  VkPushConstantRange push_constant_range_{};
  bool update_after_bind_ = false;
  std::string tag_;

 private:
  void AddBinding(Binding binding);
  aError CreateFromModule(VkShaderModule module);

  std::vector<Binding> bindings_;
  bool update_after_bind_layout_ = false;
};

}  // namespace ulv

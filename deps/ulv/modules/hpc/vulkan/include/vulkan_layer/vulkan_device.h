// The one Vulkan context of the process: instance, chosen physical device,
// logical device and its compute queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hpc/ulv_common.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_loader.h"

namespace ulv {

std::string VulkanVersionString(uint32_t version);
std::string VulkanDriverVersionString(const VkPhysicalDeviceProperties& properties);

// "$XDG_DATA_HOME" (else "~/.local/share") + "/Corvana/Corvana Loft/vulkan_device_config.txt";
// empty when neither variable names a folder.
std::string VulkanDeviceConfigPath();
// The integer the configuration file holds (preset INT32_MAX when it holds none);
// nothing when the file is absent or unreadable. A missing profile folder is
// logged at `severity`: the device's choice logs it at E, the probes at V.
std::optional<int32_t> ReadVulkanDeviceConfig(int severity = llog::kSeverityERROR);

// What the configuration value does to the physical-device choice.
enum class DeviceConfigChoice { kSelect, kDisable, kInvalid };
DeviceConfigChoice InterpretDeviceConfig(int32_t value, uint32_t device_count);

// The automatic rule: a discrete GPU beats every other type; among devices of
// one type the most device-local memory wins; the earlier device wins ties.
struct PhysicalDeviceCandidate {
  VkPhysicalDeviceType type;
  uint64_t device_local_memory;
};
int ChoosePhysicalDevice(const std::vector<PhysicalDeviceCandidate>& candidates);

// The global-priority extension is asked for on every vendor but NVIDIA.
bool WantsGlobalPriority(uint32_t vendor_id);

class VulkanDevice {
 public:
  static std::shared_ptr<VulkanDevice> DefaultDevice();
  static void ReleaseDefaultDevice();

  VulkanDevice();
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  aError CreateInstance();
  aError PickPhysicalDevice();
  aError CreateLogicalDevice();

  int FindQueue(uint32_t flags) const;
  aError QueueSubmit(const VkSubmitInfo& submit_info, VkFence fence, int32_t queue_id);
  int FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags properties) const;

  uint32_t DriverVersion() const { return properties_.driverVersion; }
  void DriverVersion(int* major, int* minor, int* patch) const;
  bool IsAMD() const { return properties_.vendorID == 0x1002; }
  bool LinearTilingSampledSupport(VkFormat format) const;
  bool SamplerYcbcrConversionSupport() const;
  bool IsDeviceExtensionSupported(std::string name) const;
  bool IsInstanceExtensionSupported(std::string name) const;
  bool IsInstanceLayerSupported(std::string name) const;
  PFN_vkVoidFunction GetInstanceProcAddr(const char* name) const;
  PFN_vkVoidFunction GetDeviceProcAddr(const char* name) const;
  bool CheckFormatProperties(VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage) const;
  void ShowInstanceSupportExtensions() const;
  void ShowInstanceSupportLayers() const;
  void ShowDeviceSupportExtensions() const;
  void ShowDeviceSupportLayers() const;
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }

  // Optional features the logical device was created with.
  bool UpdateAfterBindEnabled() const { return update_after_bind_enabled_; }

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  int32_t queue_family_index_ = -1;
  int32_t queue_count_ = 1;
  std::vector<VkQueue> queues_;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  std::vector<VkExtensionProperties> device_extensions_;

 private:
  VkResult CreateDeviceWith(bool high_priority, const std::vector<const char*>& extensions);

  std::mutex submit_mutex_;
  std::string name_;
  uint32_t physical_device_index_ = 0;
  bool update_after_bind_enabled_ = false;
};

}  // namespace ulv

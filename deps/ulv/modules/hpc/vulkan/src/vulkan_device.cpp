/*
 * Brings up a Vulkan compute device and answers questions about it. DefaultDevice creates one
 * shared instance on first use by running CreateInstance, PickPhysicalDevice and
 * CreateLogicalDevice in that order; each step needs the handles stored by the one before. The GPU
 * is ranked by type and memory unless a config file selects one or turns Vulkan off. Optional
 * extensions are matched against what the driver offers, and their entry points are loaded
 * afterwards. The remaining methods submit work under a lock, find queue families and memory
 * types, and report formats, extensions and layers.
 */
#include "vulkan_layer/vulkan_device.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"
#include "vulkan_layer/vulkan_utils.h"

namespace ulv {

namespace {

// Guards g_default_device during creation, reading and release.
std::mutex g_default_mutex;
std::shared_ptr<VulkanDevice> g_default_device;

// Three 32-bit numbers take at most 10 digits each, so with two dots and the terminator the text
// needs 33 bytes and fits the buffer.
std::string Printf3(uint32_t a, uint32_t b, uint32_t c) {
  char text[48];
  std::snprintf(text, sizeof(text), "%u.%u.%u", a, b, c);
  return text;
}

// The lengths are compared first, so a prefix is no match: VK_KHR_external_memory does not equal
// VK_KHR_external_memory_fd. It also keeps memcmp within both texts.
bool NameEquals(const char* entry, const std::string& name) {
  return std::strlen(entry) == name.size() && std::memcmp(entry, name.data(), name.size()) == 0;
}

// Enumerates with the count-then-list protocol, asking again while the loader
// answers VK_INCOMPLETE.
template <typename T, typename Query>
std::vector<T> Enumerate(Query query) {
  std::vector<T> items;
  for (;;) {
    uint32_t count = 0;
    // A failing count query ends the loop with what has been collected so far, which on the first
    // pass is an empty list. Callers therefore see a query error as nothing offered.
    if (query(&count, nullptr) != VK_SUCCESS) return items;
    items.resize(count);
    VkResult result = query(&count, items.data());
    // The second call rewrites count with the number of items it filled in, so the list is cut to
    // the entries that hold real data.
    items.resize(count);
    if (result != VK_INCOMPLETE) return items;
  }
}

// Enabled list in the offered order; the missing wanted names, sorted.
std::vector<const char*> MatchExtensions(const std::vector<VkExtensionProperties>& offered,
                                         const std::vector<std::string>& wanted,
                                         std::set<std::string>* missing) {
  std::vector<const char*> enabled;
  std::set<std::string> found;
  for (const auto& ext : offered) {
    for (const auto& name : wanted) {
      // The found set keeps a name that is offered twice from being enabled twice.
      if (NameEquals(ext.extensionName, name) && !found.count(name)) {
        found.insert(name);
        // The pointer refers to text inside offered, so that vector must stay alive and unchanged
        // until the instance or device has been created.
        enabled.push_back(ext.extensionName);
      }
    }
  }
  for (const auto& name : wanted) {
    if (!found.count(name)) missing->insert(name);
  }
  return enabled;
}

}  // namespace

// Unpacks the standard Vulkan layout of 10 bits major, 10 bits minor and 12 bits patch: 4202627 is
// (1 << 22) + (2 << 12) + 131 and gives 1.2.131.
std::string VulkanVersionString(uint32_t v) { return Printf3(v >> 22, (v >> 12) & 0x3FF, v & 0xFFF); }

std::string VulkanDriverVersionString(const VkPhysicalDeviceProperties& properties) {
  const uint32_t v = properties.driverVersion;
  // Drivers with this vendor ID are read with a split of 10, 8, 8 and 6 bits instead. A value
  // packed as (535 << 22) + (54 << 14) + (3 << 6) gives 535.54.3.0.
  if (properties.vendorID == 4318) {
    char text[64];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (v >> 22) & 0x3FF, (v >> 14) & 0xFF,
                  (v >> 6) & 0xFF, v & 0x3F);
    return text;
  }
  return VulkanVersionString(v);
}

// A non-empty XDG_DATA_HOME wins, then .local/share under HOME. A variable that is set but empty
// counts as unset. With neither there is no place to look, and the empty result tells
// ReadVulkanDeviceConfig so.
std::string VulkanDeviceConfigPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return std::string();
  }
  return base + "/Corvana/Corvana Loft/vulkan_device_config.txt";
}

// Returns no value when there is no path or the file cannot be opened, which leaves the automatic
// GPU choice in force. An open file always yields a number, even if its text is not one. severity
// applies to the log line for a missing path.
std::optional<int32_t> ReadVulkanDeviceConfig(int severity) {
  const std::string path = VulkanDeviceConfigPath();
  if (path.empty()) {
    llog::LogMessage(LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__, severity).stream()
        << "GetEnvironmentVariable failed:" << ENOENT;
    return std::nullopt;
  }
  std::ifstream in(path);
  if (!in.is_open()) return std::nullopt;
  // The formatted extraction gives a number past the 32-bit range as the
  // nearest end; a text with no number (extracted as 0) keeps the preset.
  int32_t value = INT32_MAX;
  // The text abc fails with value 0 and is turned into INT32_MAX, so it is reported as invalid and
  // not taken as device 0. A number far below the range stays INT32_MIN, which
  // InterpretDeviceConfig reads as disable.
  if (!(in >> value) && value != INT32_MIN && value != INT32_MAX) return INT32_MAX;
  return value;
}

// With 2 devices, 0 and 1 select, -9 and anything lower disables Vulkan, and the rest, such as 2
// or -1, is invalid. The sign is tested before the cast, because a negative number would become a
// huge unsigned one.
DeviceConfigChoice InterpretDeviceConfig(int32_t value, uint32_t device_count) {
  if (value >= 0 && static_cast<uint32_t>(value) < device_count) return DeviceConfigChoice::kSelect;
  if (value <= -9) return DeviceConfigChoice::kDisable;
  return DeviceConfigChoice::kInvalid;
}

// Returns the index of the preferred GPU, or -1 for an empty list. Between equal types the larger
// device-local memory wins and a tie keeps the earlier one; between different types only a
// discrete GPU replaces the current best. An integrated GPU with 16 GB followed by discrete ones
// with 8 GB and 12 GB gives index 2.
int ChoosePhysicalDevice(const std::vector<PhysicalDeviceCandidate>& candidates) {
  int chosen = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    bool take = chosen < 0;
    if (!take) {
      const auto& best = candidates[chosen];
      take = (c.type == best.type) ? c.device_local_memory > best.device_local_memory
                                   : c.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    }
    if (take) chosen = static_cast<int>(i);
  }
  return chosen;
}

// For this vendor ID CreateLogicalDevice does not ask for VK_EXT_global_priority at all, so the
// device gets a queue of normal global priority and no warning about the extension.
bool WantsGlobalPriority(uint32_t vendor_id) { return vendor_id != 4318; }

// The lock is held through the whole creation, so concurrent first callers wait and share one
// device. The result is null when a step fails or throws; nothing is cached then, and the next
// call tries again.
std::shared_ptr<VulkanDevice> VulkanDevice::DefaultDevice() {
  std::lock_guard<std::mutex> lock(g_default_mutex);
  if (!g_default_device) {
    try {
      auto device = std::make_shared<VulkanDevice>();
      aError status = device->CreateInstance();
      if (status.ok()) status = device->PickPhysicalDevice();
      if (status.ok()) status = device->CreateLogicalDevice();
      // The device is published only after all three steps succeed. Otherwise the local pointer
      // drops it, and the destructor releases whatever handles were made.
      if (status.ok()) {
        device->SetName("default");
        g_default_device = std::move(device);
      }
    } catch (const std::exception& e) {
      LLOG(ERROR) << "ulv: exception:" << e.what();
    }
  }
  return g_default_device;
}

// Gives up the cached reference alone. Holders such as a VulkanComputePipeline keep the old device
// alive, and the next DefaultDevice call builds a new one.
void VulkanDevice::ReleaseDefaultDevice() {
  std::lock_guard<std::mutex> lock(g_default_mutex);
  g_default_device.reset();
}

// Throws if the runtime cannot be initialized, so no object exists without it. DefaultDevice
// catches this and returns null.
VulkanDevice::VulkanDevice() {
  if (InitVulkanRuntime() != 0) {
    LLOG(ERROR) << "ulv: vulkan runtime init fail";
    throw std::runtime_error("vulkan runtime init fail");
  }
}

// The logical device must go before the instance it came from. Vulkan also requires that objects
// created from the device are already destroyed and its work is finished, which is why users of
// the device share ownership of it.
VulkanDevice::~VulkanDevice() {
  if (device_ != VK_NULL_HANDLE) vkDestroyDevice(device_, nullptr);
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

aError VulkanDevice::CreateInstance() {
  // A Vulkan 1.0 loader does not have vkEnumerateInstanceVersion, so 1.0 stands unless the
  // function is found and reports something newer.
  uint32_t api_version = VK_MAKE_VERSION(1, 0, 0);
  auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
  if (enumerate_version != nullptr) enumerate_version(&api_version);
  LLOG(INFO) << "Vulkan instance api version:" << VulkanVersionString(api_version);

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "ulv";
  app.applicationVersion = 1;
  app.pEngineName = "no engine";
  app.engineVersion = 1;
  // Asks for the version the loader reports, which may be higher than what a given GPU supports.
  app.apiVersion = api_version;

  auto offered = Enumerate<VkExtensionProperties>([](uint32_t* n, VkExtensionProperties* p) {
    return vkEnumerateInstanceExtensionProperties(nullptr, n, p);
  });
  // None of these is required: a missing one is logged and left out, because vkCreateInstance
  // would fail on a name that is not offered.
  const std::vector<std::string> wanted = {
      "VK_KHR_get_physical_device_properties2", "VK_KHR_external_memory_capabilities",
      "VK_NV_external_memory_capabilities", "VK_KHR_external_semaphore_capabilities"};
  std::set<std::string> missing;
  std::vector<const char*> enabled = MatchExtensions(offered, wanted, &missing);
  for (const auto& name : missing) LLOG(INFO) << "instance not support extension: " << name;

  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  info.ppEnabledExtensionNames = enabled.data();
  ULV_VK_CHECK(vkCreateInstance(&info, nullptr, &instance_), "vkCreateInstance failed!",
               "ulv::VulkanDevice::CreateInstance");

  // Instance-level functions can be looked up only once instance_ exists. A lookup may give null,
  // so code using these pointers has to test them first, as SamplerYcbcrConversionSupport does.
  vkGetPhysicalDeviceFeatures2KHR = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2KHR>(
      vkGetInstanceProcAddr(instance_, "vkGetPhysicalDeviceFeatures2KHR"));
  vkGetPhysicalDeviceExternalSemaphoreProperties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceExternalSemaphoreProperties>(
          vkGetInstanceProcAddr(instance_, "vkGetPhysicalDeviceExternalSemaphoreProperties"));
  vkGetPhysicalDeviceExternalImageFormatPropertiesNV =
      reinterpret_cast<PFN_vkGetPhysicalDeviceExternalImageFormatPropertiesNV>(
          vkGetInstanceProcAddr(instance_, "vkGetPhysicalDeviceExternalImageFormatPropertiesNV"));
  return aError::Ok();
}

// Lists the GPUs, ranks them, lets the config file override the ranking and caches the properties
// of the winner. Needs instance_. Both a machine without a GPU and a config that disables Vulkan
// end in error -60, with physical_device_ not set to a device.
aError VulkanDevice::PickPhysicalDevice() {
  const char* fn = "ulv::VulkanDevice::PickPhysicalDevice";
  uint32_t count = 0;
  ULV_VK_CHECK(vkEnumeratePhysicalDevices(instance_, &count, nullptr),
               "Could not enumerate device count", fn);
  if (count < 1) {
    LLOG(INFO) << "no vulkan physical device";
    return aError(-60, "num_GPUs < 1");
  }
  std::vector<VkPhysicalDevice> devices(count);
  ULV_VK_CHECK(vkEnumeratePhysicalDevices(instance_, &count, devices.data()),
               "Could not enumerate device count", fn);
  // The second call may report fewer devices than the first, so the list is cut to those actually
  // written.
  devices.resize(count);
  LLOG(INFO) << "-------vulkan physical device info--------";
  LLOG(INFO) << "device count:" << count;
  physical_device_ = VK_NULL_HANDLE;

  std::vector<PhysicalDeviceCandidate> candidates;
  for (uint32_t i = 0; i < devices.size(); ++i) {
    VkPhysicalDeviceProperties props{};
    VkPhysicalDeviceMemoryProperties mem{};
    vkGetPhysicalDeviceProperties(devices[i], &props);
    vkGetPhysicalDeviceMemoryProperties(devices[i], &mem);
    // Adds up all device-local heaps, in 64 bits because sizes exceed 4 GB. Heaps of 8 GB and 256
    // MB are logged as 8448 MB by the shift of 20.
    uint64_t local = 0;
    for (uint32_t h = 0; h < mem.memoryHeapCount; ++h) {
      if (mem.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) local += mem.memoryHeaps[h].size;
    }
    LLOG(INFO) << "device " << i << " : " << props.deviceName
               << " type: " << vulkan_utils::DeviceTypeToString(props.deviceType);
    LLOG(INFO) << "API version: " << VK_VERSION_MAJOR(props.apiVersion) << "."
               << VK_VERSION_MINOR(props.apiVersion) << "." << VK_VERSION_PATCH(props.apiVersion)
               << " driver version:" << VulkanDriverVersionString(props)
               << " vendorID:" << props.vendorID << " deviceID:" << props.deviceID;
    LLOG(INFO) << "Memory heap size: " << (local >> 20) << " MB";
    candidates.push_back({props.deviceType, local});
  }
  // The cast relies on a non-empty list, for which ChoosePhysicalDevice always returns an index.
  // Candidates are pushed in the order of devices, so the index is valid for both.
  uint32_t index = static_cast<uint32_t>(ChoosePhysicalDevice(candidates));

  // A valid index in the file beats the ranking, while an invalid one is just logged and the
  // ranked choice stays.
  if (std::optional<int32_t> value = ReadVulkanDeviceConfig()) {
    switch (InterpretDeviceConfig(*value, count)) {
      case DeviceConfigChoice::kSelect:
        LLOG(INFO) << "Select PhysicalDevice from config file: " << *value;
        index = static_cast<uint32_t>(*value);
        break;
      case DeviceConfigChoice::kDisable:
        LLOG(INFO) << "disable vulkan from config file: -9";
        return aError(-60, "disable vulkan");
      case DeviceConfigChoice::kInvalid:
        LLOG(ERROR) << "Invaild PhysicalDevice index from config file: " << *value;
        break;
    }
  }
  physical_device_ = devices[index];
  physical_device_index_ = index;
  // These copies serve later calls: the vendor ID for CreateLogicalDevice, the driver version for
  // DriverVersion and the memory types for FindMemoryType.
  vkGetPhysicalDeviceProperties(physical_device_, &properties_);
  vkGetPhysicalDeviceMemoryProperties(physical_device_, &memory_properties_);

  const auto& limits = properties_.limits;
  LLOG(INFO) << "device index                      : " << index;
  LLOG(INFO) << "device name                       : " << properties_.deviceName;
  LLOG(INFO) << "device type                       : "
             << vulkan_utils::DeviceTypeToString(properties_.deviceType);
  LLOG(INFO) << "vendor ID                         : " << properties_.vendorID;
  LLOG(INFO) << "device ID                         : " << properties_.deviceID;
  LLOG(INFO) << "driver version                    : " << VulkanDriverVersionString(properties_);
  LLOG(INFO) << "API version                       : " << VulkanVersionString(properties_.apiVersion);
  LLOG(INFO) << "max push constan size             : " << limits.maxPushConstantsSize << " B";
  LLOG(INFO) << "max uniform buffer size           : " << limits.maxUniformBufferRange << " B";
  LLOG(INFO) << "max texel buffer elements         : " << limits.maxTexelBufferElements;
  LLOG(INFO) << "max compute work group Invocations: " << limits.maxComputeWorkGroupInvocations;
  return aError::Ok();
}

// Makes one attempt at creating device_ with a single queue from queue_family_index_. It returns
// the raw VkResult so that CreateLogicalDevice can recognise a refused priority and try again. The
// structs are linked by pointers to locals, which is enough because vkCreateDevice reads them
// before returning.
VkResult VulkanDevice::CreateDeviceWith(bool high_priority,
                                        const std::vector<const char*>& extensions) {
  const float priority = 1.0f;
  VkDeviceQueueGlobalPriorityCreateInfoEXT global_priority{};
  global_priority.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_GLOBAL_PRIORITY_CREATE_INFO_EXT;
  global_priority.globalPriority = VK_QUEUE_GLOBAL_PRIORITY_HIGH_EXT;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  // The priority struct may be chained only when VK_EXT_global_priority is among the enabled
  // extensions; the caller passes true only in that case.
  queue.pNext = high_priority ? &global_priority : nullptr;
  queue.queueFamilyIndex = static_cast<uint32_t>(queue_family_index_);
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;

  VkPhysicalDeviceDescriptorIndexingFeatures indexing{};
  indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
  // This reads device_extensions_, so the list must be filled before the first attempt. The same
  // extension is in the wanted list of CreateLogicalDevice, so it is enabled whenever it is found
  // here.
  bool want_indexing = IsDeviceExtensionSupported("VK_EXT_descriptor_indexing") &&
                       vkGetPhysicalDeviceFeatures2KHR != nullptr;
  if (want_indexing) {
    VkPhysicalDeviceFeatures2 query{};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    query.pNext = &indexing;
    vkGetPhysicalDeviceFeatures2KHR(physical_device_, &query);
    // The driver reports every indexing feature it has. Copying just four into a zeroed struct
    // keeps the others from being switched on along with them.
    VkPhysicalDeviceDescriptorIndexingFeatures enable{};
    enable.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    enable.descriptorBindingSampledImageUpdateAfterBind =
        indexing.descriptorBindingSampledImageUpdateAfterBind;
    enable.descriptorBindingStorageImageUpdateAfterBind =
        indexing.descriptorBindingStorageImageUpdateAfterBind;
    enable.descriptorBindingUniformBufferUpdateAfterBind =
        indexing.descriptorBindingUniformBufferUpdateAfterBind;
    enable.descriptorBindingStorageBufferUpdateAfterBind =
        indexing.descriptorBindingStorageBufferUpdateAfterBind;
    indexing = enable;
  }
  // All four are needed because CreatePipeline sets the update-after-bind flag on each binding
  // whatever its type. If the driver lacks one, say for storage images, none is enabled.
  const bool update_after_bind = want_indexing &&
                                 indexing.descriptorBindingSampledImageUpdateAfterBind &&
                                 indexing.descriptorBindingStorageImageUpdateAfterBind &&
                                 indexing.descriptorBindingUniformBufferUpdateAfterBind &&
                                 indexing.descriptorBindingStorageBufferUpdateAfterBind;

  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = update_after_bind ? &indexing : nullptr;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = nullptr;  // no optional core features
  VkResult result = vkCreateDevice(physical_device_, &info, nullptr, &device_);
  // Recorded only on success, so a failed first attempt leaves no claim about features behind.
  if (result == VK_SUCCESS) {
    update_after_bind_enabled_ = update_after_bind;
  }
  return result;
}

// Finds a compute queue family, enables the offered part of the wanted extensions, creates the
// device and then loads entry points and queues. PickPhysicalDevice must have succeeded before, as
// physical_device_ and the vendor ID are used here.
aError VulkanDevice::CreateLogicalDevice() {
  const char* fn = "ulv::VulkanDevice::CreateLogicalDevice";
  queue_family_index_ = FindQueue(VK_QUEUE_COMPUTE_BIT);
  if (queue_family_index_ < 0) {
    LLOG(ERROR) << "ulv: cann't find compute queue";
    return aError(-60, "cann't find compute queue");
  }
  // Kept as a member because the enabled names point into it and IsDeviceExtensionSupported
  // searches it later.
  device_extensions_ = Enumerate<VkExtensionProperties>(
      [this](uint32_t* n, VkExtensionProperties* p) {
        return vkEnumerateDeviceExtensionProperties(physical_device_, nullptr, n, p);
      });
  std::vector<std::string> wanted = {
      "VK_KHR_get_memory_requirements2", "VK_KHR_bind_memory2", "VK_KHR_external_memory",
      "VK_KHR_external_semaphore", "VK_KHR_dedicated_allocation", "VK_KHR_external_semaphore_fd",
      "VK_KHR_sampler_ycbcr_conversion"};
  const bool priority_wanted = WantsGlobalPriority(properties_.vendorID);
  if (priority_wanted) wanted.push_back("VK_EXT_global_priority");
  wanted.push_back("VK_EXT_descriptor_indexing");
  wanted.push_back("VK_KHR_external_memory_fd");
  std::set<std::string> missing;
  std::vector<const char*> enabled = MatchExtensions(device_extensions_, wanted, &missing);
  for (const auto& name : missing) LLOG(WARNING) << "device not support extension: " << name;
  // Both parts are needed: an extension that was never wanted is not listed as missing either, so
  // testing missing alone would give a wrong yes.
  const bool high_priority = priority_wanted && !missing.count("VK_EXT_global_priority");

  VkResult result = CreateDeviceWith(high_priority, enabled);
  if (result == VK_ERROR_NOT_PERMITTED_EXT && high_priority) {
    // A high priority may need privileges the process lacks: take a normal queue.
    LLOG(WARNING) << "ulv: high queue priority not permitted, creating the device without it";
    // The extension stays enabled and only the chained priority request is dropped. Any other
    // error, or a refusal without that request, goes straight to the check below.
    result = CreateDeviceWith(false, enabled);
  }
  ULV_VK_CHECK(result, "Could not create a Vulkan device", fn);

  // These lookups need the finished device. A function whose extension was not enabled comes back
  // null, so a caller must test the pointer before using it.
  auto device_proc = [this](const char* name) { return vkGetDeviceProcAddr(device_, name); };
  vkGetImageMemoryRequirements2KHR = reinterpret_cast<PFN_vkGetImageMemoryRequirements2KHR>(
      device_proc("vkGetImageMemoryRequirements2KHR"));
  vkGetBufferMemoryRequirements2KHR = reinterpret_cast<PFN_vkGetBufferMemoryRequirements2KHR>(
      device_proc("vkGetBufferMemoryRequirements2KHR"));
  vkBindImageMemory2KHR =
      reinterpret_cast<PFN_vkBindImageMemory2KHR>(device_proc("vkBindImageMemory2KHR"));
  vkBindBufferMemory2KHR =
      reinterpret_cast<PFN_vkBindBufferMemory2KHR>(device_proc("vkBindBufferMemory2KHR"));
  vkCreateSamplerYcbcrConversionKHR = reinterpret_cast<PFN_vkCreateSamplerYcbcrConversionKHR>(
      device_proc("vkCreateSamplerYcbcrConversionKHR"));
  vkDestroySamplerYcbcrConversionKHR = reinterpret_cast<PFN_vkDestroySamplerYcbcrConversionKHR>(
      device_proc("vkDestroySamplerYcbcrConversionKHR"));
  vkGetSemaphoreFdKHR =
      reinterpret_cast<PFN_vkGetSemaphoreFdKHR>(device_proc("vkGetSemaphoreFdKHR"));
  LoadVulkanExternalMemoryFunctions(device_);

  // Vulkan hands out only queues requested at device creation, and CreateDeviceWith requests one,
  // so queue_count_ must not go beyond that. The queues belong to the device and are not destroyed
  // separately.
  queues_.assign(static_cast<size_t>(queue_count_), VK_NULL_HANDLE);
  for (int32_t k = 0; k < queue_count_; ++k) {
    vkGetDeviceQueue(device_, static_cast<uint32_t>(queue_family_index_), static_cast<uint32_t>(k),
                     &queues_[k]);
  }
  return aError::Ok();
}

// Returns the lowest family index that has at least one of the given bits, or -1. If family 0 does
// graphics and compute and family 1 compute alone, a request for compute gives 0.
int VulkanDevice::FindQueue(uint32_t flags) const {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &count, nullptr);
  if (count == 0) {
    LLOG(ERROR) << "ulv: no queue famaliy";
    return -1;
  }
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (families[i].queueFlags & flags) {
      LLOG(INFO) << "queue family count:" << count << " found index:" << i;
      return static_cast<int>(i);
    }
  }
  LLOG(INFO) << "queue family count:" << count << " cann't find queue family meet requirement";
  return -1;
}

// Submits one batch and returns without waiting for it; the caller waits on the fence if it passed
// one. An id outside queues_ is refused with -10, so no submission is possible while that list is
// empty.
aError VulkanDevice::QueueSubmit(const VkSubmitInfo& submit_info, VkFence fence, int32_t queue_id) {
  // The negative test comes first, since the cast would turn -1 into a very large index.
  if (queue_id < 0 || static_cast<size_t>(queue_id) >= queues_.size()) {
    LLOG(ERROR) << "queue id:" << queue_id << " >= " << " queque size:" << queues_.size();
    return aError(-10, "invalid queue id");
  }
  // Vulkan requires that a queue is not used by two threads at once. One mutex covers all queues,
  // so code that calls vkQueueSubmit directly would bypass this protection.
  std::lock_guard<std::mutex> lock(submit_mutex_);
  ULV_VK_CHECK(vkQueueSubmit(queues_[queue_id], 1, &submit_info, fence), "vkQueueSubmit fail",
               "ulv::VulkanDevice::QueueSubmit");
  return aError::Ok();
}

// Returns the first memory type that type_bits permits and that has all requested properties, or
// -1. With type_bits 6, types 1 and 2 are allowed; if host-visible memory is asked for and only
// type 2 has it, the result is 2. Vulkan orders the types so that taking the first match is
// sensible.
int VulkanDevice::FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags properties) const {
  // type_bits has 32 bits, and the second limit keeps the shift within that width.
  for (uint32_t i = 0; i < memory_properties_.memoryTypeCount && i < 32; ++i) {
    if ((type_bits & (1u << i)) &&
        (memory_properties_.memoryTypes[i].propertyFlags & properties) == properties) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Splits the cached driver version into 10, 10 and 12 bits, so (1 << 22) + (2 << 12) + 5 gives 1,
// 2 and 5. CreatePipeline passes the first two to DriverTakesUpdateAfterBind. The three pointers
// must not be null, and PickPhysicalDevice has to run first.
void VulkanDevice::DriverVersion(int* major, int* minor, int* patch) const {
  const uint32_t v = properties_.driverVersion;
  *major = static_cast<int>(v >> 22);
  *minor = static_cast<int>((v >> 12) & 0x3FF);
  *patch = static_cast<int>(v & 0xFFF);
}

// Covers linear tiling alone; a format without this bit may still be sampled with optimal tiling.
bool VulkanDevice::LinearTilingSampledSupport(VkFormat format) const {
  VkFormatProperties props{};
  vkGetPhysicalDeviceFormatProperties(physical_device_, format, &props);
  return (props.linearTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
}

// The driver fills in the chained struct during the features query. Without the query function the
// answer is no, and the zeroed struct also reads as no if the driver leaves it untouched.
bool VulkanDevice::SamplerYcbcrConversionSupport() const {
  if (vkGetPhysicalDeviceFeatures2KHR == nullptr) return false;
  VkPhysicalDeviceSamplerYcbcrConversionFeatures ycbcr{};
  ycbcr.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &ycbcr;
  vkGetPhysicalDeviceFeatures2KHR(physical_device_, &features);
  return ycbcr.samplerYcbcrConversion == VK_TRUE;
}

// Searches the list stored by CreateLogicalDevice, so before that call the answer has no basis. A
// yes means that the driver offers the extension, not that it was enabled.
bool VulkanDevice::IsDeviceExtensionSupported(std::string name) const {
  return std::any_of(device_extensions_.begin(), device_extensions_.end(),
                     [&](const VkExtensionProperties& e) { return NameEquals(e.extensionName, name); });
}

// Asks the loader afresh on each call and therefore works without an instance. As with devices, it
// tells what is offered and not what CreateInstance enabled.
bool VulkanDevice::IsInstanceExtensionSupported(std::string name) const {
  auto list = Enumerate<VkExtensionProperties>([](uint32_t* n, VkExtensionProperties* p) {
    return vkEnumerateInstanceExtensionProperties(nullptr, n, p);
  });
  return std::any_of(list.begin(), list.end(),
                     [&](const VkExtensionProperties& e) { return NameEquals(e.extensionName, name); });
}

bool VulkanDevice::IsInstanceLayerSupported(std::string name) const {
  auto list = Enumerate<VkLayerProperties>(
      [](uint32_t* n, VkLayerProperties* p) { return vkEnumerateInstanceLayerProperties(n, p); });
  return std::any_of(list.begin(), list.end(),
                     [&](const VkLayerProperties& l) { return NameEquals(l.layerName, name); });
}

// Returns null without an instance, even for the few global functions that Vulkan would resolve
// with a null instance.
PFN_vkVoidFunction VulkanDevice::GetInstanceProcAddr(const char* name) const {
  return instance_ == VK_NULL_HANDLE ? nullptr : vkGetInstanceProcAddr(instance_, name);
}

PFN_vkVoidFunction VulkanDevice::GetDeviceProcAddr(const char* name) const {
  return device_ == VK_NULL_HANDLE ? nullptr : vkGetDeviceProcAddr(device_, name);
}

// Tells whether a format can be used as asked under the given tiling, stopping at the first usage
// that is not supported. Only sampled, storage and transfer usages are compared; other usage bits
// and other tilings pass unchecked, so true is no full guarantee for them.
bool VulkanDevice::CheckFormatProperties(VkFormat format, VkImageTiling tiling,
                                         VkImageUsageFlags usage) const {
  if (tiling != VK_IMAGE_TILING_OPTIMAL && tiling != VK_IMAGE_TILING_LINEAR) return true;
  VkFormatProperties props{};
  vkGetPhysicalDeviceFormatProperties(physical_device_, format, &props);
  const bool optimal = tiling == VK_IMAGE_TILING_OPTIMAL;
  const VkFormatFeatureFlags features =
      optimal ? props.optimalTilingFeatures : props.linearTilingFeatures;
  // Each row pairs a usage bit with the format feature it depends on, since the two enums have
  // different values. The texts are the failed condition as reported, one for each tiling.
  const struct {
    VkImageUsageFlags usage;
    VkFormatFeatureFlags feature;
    const char* optimal_text;
    const char* linear_text;
  } kChecks[] = {
      {VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT,
       "!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)",
       "!(props.linearTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)"},
      {VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT,
       "!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)",
       "!(props.linearTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)"},
      {VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT,
       "!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)",
       "!(props.linearTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)"},
      {VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_FORMAT_FEATURE_TRANSFER_DST_BIT,
       "!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT)",
       "!(props.linearTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT)"},
  };
  for (const auto& check : kChecks) {
    // For usage SAMPLED plus STORAGE on a format that can only be sampled, the first row passes,
    // the second reports its text, and the result is false.
    if ((usage & check.usage) && !(features & check.feature)) {
      ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR,
                     "ulv::VulkanDevice::CheckFormatProperties", -10,
                     optimal ? check.optimal_text : check.linear_text);
      return false;
    }
  }
  return true;
}

void VulkanDevice::ShowInstanceSupportExtensions() const {
  auto list = Enumerate<VkExtensionProperties>([](uint32_t* n, VkExtensionProperties* p) {
    return vkEnumerateInstanceExtensionProperties(nullptr, n, p);
  });
  for (const auto& e : list)
    LLOG(INFO) << "extension name:" << e.extensionName << " specVersion:" << e.specVersion;
}

// Logs the list gathered by CreateLogicalDevice, including extensions that were offered but not
// enabled.
void VulkanDevice::ShowDeviceSupportExtensions() const {
  for (const auto& e : device_extensions_)
    LLOG(INFO) << "extension name:" << e.extensionName << " specVersion:" << e.specVersion;
}

namespace {

// specVersion is a packed Vulkan version and is decoded for the log, while implementationVersion
// is a plain number and is printed as it is.
void ShowLayers(const std::vector<VkLayerProperties>& layers) {
  for (const auto& l : layers) {
    LLOG(INFO) << "layer name:" << l.layerName << " specVersion:"
               << VulkanVersionString(l.specVersion)
               << " implementationVersion:" << l.implementationVersion
               << " description:" << l.description;
  }
}

}  // namespace

void VulkanDevice::ShowInstanceSupportLayers() const {
  ShowLayers(Enumerate<VkLayerProperties>(
      [](uint32_t* n, VkLayerProperties* p) { return vkEnumerateInstanceLayerProperties(n, p); }));
}

// Unlike the instance variant this queries physical_device_, so a GPU must have been picked first.
void VulkanDevice::ShowDeviceSupportLayers() const {
  ShowLayers(Enumerate<VkLayerProperties>([this](uint32_t* n, VkLayerProperties* p) {
    return vkEnumerateDeviceLayerProperties(physical_device_, n, p);
  }));
}

}  // namespace ulv

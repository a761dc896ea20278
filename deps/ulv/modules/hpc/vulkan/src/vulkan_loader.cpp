/*
 * Opens the Vulkan library at run time and fills global function pointers from it. The list in
 * vulkan_functions.inc is expanded twice, first to define the pointers and then to look them up,
 * with the macros redefined in between. External-memory functions are fetched separately, once a
 * device exists.
 */
#include "vulkan_layer/vulkan_loader.h"

#include <dlfcn.h>

#include <iostream>
#include <mutex>

namespace ulv {

#define ULV_VK_LOADER(name) PFN_##name name = nullptr;
#define ULV_VK_EXTENSION(name) PFN_##name name = nullptr;
#include "vulkan_layer/vulkan_functions.inc"
#undef ULV_VK_LOADER
#undef ULV_VK_EXTENSION

namespace {

std::mutex g_loader_mutex;
std::string g_library_name = "libvulkan.so.1";
void* g_library = nullptr;

}  // namespace

// Affects only later loads; a library that is already open stays in use.
void SetVulkanLibraryName(std::string name) {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  g_library_name = std::move(name);
}

std::string VulkanLibraryName() {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  return g_library_name;
}

int LoadVulkanLibrary() {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  // Each load raises the library's reference count; it is never unloaded.
  g_library = ::dlopen(g_library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_library == nullptr) {
    std::cout << "vulkan runtime init error" << std::endl;
    return -1;
  }
  std::cout << "vulkan runtime init success" << std::endl;
// A symbol the library lacks leaves its pointer null and does not fail the load. Extension entries
// expand to nothing here, so their pointers keep their values.
#define ULV_VK_LOADER(name) name = reinterpret_cast<PFN_##name>(::dlsym(g_library, #name));
#define ULV_VK_EXTENSION(name)
#include "vulkan_layer/vulkan_functions.inc"
#undef ULV_VK_LOADER
#undef ULV_VK_EXTENSION
  return 0;
}

int InitVulkanRuntime() { return LoadVulkanLibrary(); }

int LoadVulkanExternalMemoryFunctions(VkDevice device) {
  vkGetMemoryFdKHR =
      reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(device, "vkGetMemoryFdKHR"));
  vkGetMemoryFdPropertiesKHR = reinterpret_cast<PFN_vkGetMemoryFdPropertiesKHR>(
      vkGetDeviceProcAddr(device, "vkGetMemoryFdPropertiesKHR"));
  // Only vkGetMemoryFdKHR decides the result; the other pointer may be null even on success.
  return vkGetMemoryFdKHR == nullptr ? -1 : 0;
}

}  // namespace ulv

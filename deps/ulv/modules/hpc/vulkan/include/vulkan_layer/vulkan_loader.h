// The process-wide table of Vulkan entry points, bound at run time from the
// loader library. Every Vulkan call of the ulv layer goes through it.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <string>

namespace ulv {

#define ULV_VK_LOADER(name) extern PFN_##name name;
#define ULV_VK_EXTENSION(name) extern PFN_##name name;
#include "vulkan_layer/vulkan_functions.inc"
#undef ULV_VK_LOADER
#undef ULV_VK_EXTENSION

// The loader library's file name ("libvulkan.so.1"); tests name a missing one.
void SetVulkanLibraryName(std::string name);
std::string VulkanLibraryName();

// Loads the library and binds the table: 0, or -1 when the library is missing.
int InitVulkanRuntime();
int LoadVulkanLibrary();
// Binds the memory-export commands of a logical device: 0, or -1 when it has none.
int LoadVulkanExternalMemoryFunctions(VkDevice device);

}  // namespace ulv

// Textures in memory exported for OpenGL, kept in a process-wide registry
// keyed by the exported file descriptor. The registry keeps each descriptor
// open (its texture owns it) until the entry is removed or replaced; an
// importer gives OpenGL a dup of it, with the texture's allocation size and tiling.
#pragma once

#include <cstdint>
#include <memory>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

struct VulkanGlSharedTextureInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t usage = 0;
  std::shared_ptr<VulkanTexture> texture;
};

class VulkanGlSharedTexture {
 public:
  // Format codes: 1 R8_UNORM, 2 R8G8B8A8_UNORM. `handle` receives the exported
  // descriptor, `external_value` the texture's external value (0).
  static aError Create(int32_t width, int32_t height, int32_t format, int32_t usage,
                       uint64_t* handle, int32_t* external_value);
  // Width or height 0 matches any size; one usage bit in common is enough.
  static std::shared_ptr<VulkanTexture> GetTexture(uint64_t handle, int32_t width, int32_t height,
                                                   int32_t format, int32_t usage);
  static void Remove(uint64_t handle);
  // Tiling the registry uses on a device of that name: LINEAR on AMD.
  static VkImageTiling TilingFor(const char* device_name);
};

aError CreateVulkanGlSharedTexture(int32_t width, int32_t height, int32_t format, int32_t usage,
                                   uint64_t* handle, int32_t* external_value);
std::shared_ptr<VulkanTexture> GetVulkanGlSharedTexture(uint64_t handle, int32_t width,
                                                        int32_t height, int32_t format,
                                                        int32_t usage);

}  // namespace ulv

// One GPU texture shared between OpenGL and an HDR back-end: the OpenGL
// texture's name, target and size, and the Vulkan texture over the same
// memory when the Vulkan back-ends share it.
#pragma once

#include <cstdint>
#include <memory>

namespace ulv {

class VulkanTexture;

struct GpuMem {
  int32_t type = 0;  // 0: an OpenGL texture
  uint32_t gl_texture = 0;
  uint32_t gl_target = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<VulkanTexture> texture;

  // The size of the Vulkan texture; 0 without one.
  int32_t TextureWidth() const;
  int32_t TextureHeight() const;
};

}  // namespace ulv

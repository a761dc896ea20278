#include "hdr_single_image/gpu_mem.h"

#include "vulkan_layer/vulkan_texture.h"

namespace ulv {

int32_t GpuMem::TextureWidth() const { return texture ? static_cast<int32_t>(texture->Width()) : 0; }

int32_t GpuMem::TextureHeight() const { return texture ? static_cast<int32_t>(texture->Height()) : 0; }

}  // namespace ulv

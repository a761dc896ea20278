// Shader modules from SPIR-V words or from GLSL text compiled at run time.
#pragma once

#include <cstdint>
#include <vector>

#include <shaderc/shaderc.h>

#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_loader.h"

namespace ulv {

class VulkanShader {
 public:
  static aError CreateShaderModuleFromSpv(VkDevice device, const uint32_t* spv_code,
                                          uint32_t spv_size, VkShaderModule* shader_module);
  static bool CompileGlsl2Spv(const char* glsl_code, shaderc_shader_kind kind,
                              std::vector<uint32_t>* spv);
  static aError CreateShaderModuleFromGlsl(VkDevice device, const char* glsl_code,
                                           shaderc_shader_kind kind, VkShaderModule* shader_module);
};

}  // namespace ulv

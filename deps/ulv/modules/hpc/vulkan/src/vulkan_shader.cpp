/*
 * Builds Vulkan shader modules from SPIR-V words or from GLSL source. The GLSL path compiles to a
 * temporary word vector through shaderc and then passes it to the SPIR-V path, so both end in the
 * same module creation.
 */
#include "vulkan_layer/vulkan_shader.h"

#include <cstring>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"

namespace ulv {

aError VulkanShader::CreateShaderModuleFromSpv(VkDevice device, const uint32_t* spv_code,
                                               uint32_t spv_size, VkShaderModule* shader_module) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // spv_size counts 32-bit words but Vulkan wants bytes: 5 words become 20.
  info.codeSize = static_cast<size_t>(spv_size) * 4;
  info.pCode = spv_code;
  ULV_VK_CHECK(vkCreateShaderModule(device, &info, nullptr, shader_module),
               "vkCreateShaderModule failed", "ulv::VulkanShader::CreateShaderModuleFromSpv");
  return aError::Ok();
}

// The source must be null-terminated with main as its entry point. On failure the compiler's
// message is logged and spv is left untouched.
bool VulkanShader::CompileGlsl2Spv(const char* glsl_code, shaderc_shader_kind kind,
                                   std::vector<uint32_t>* spv) {
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler, glsl_code, std::strlen(glsl_code), kind, "shader_spv",
                               "main", options);
  bool ok = result != nullptr &&
            shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
  if (!ok) {
    LLOG(ERROR) << "ulv: compile shader error:"
                << (result != nullptr ? shaderc_result_get_error_message(result) : "no result");
  } else {
    const size_t bytes = shaderc_result_get_length(result);
    // Sized in whole words, so 20 bytes give 5 elements, and the copy length is rounded the same
    // way to stay within the vector.
    spv->assign(bytes / 4, 0);
    std::memcpy(spv->data(), shaderc_result_get_bytes(result), (bytes / 4) * 4);
  }
  // The result owns both the bytes and the error text, so it is released only after they have been
  // used.
  if (result != nullptr) shaderc_result_release(result);
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
  return ok;
}

aError VulkanShader::CreateShaderModuleFromGlsl(VkDevice device, const char* glsl_code,
                                                shaderc_shader_kind kind,
                                                VkShaderModule* shader_module) {
  std::vector<uint32_t> spv;
  if (!CompileGlsl2Spv(glsl_code, kind, &spv)) return aError(-60, "compile shader fail");
  // The local vector may go away on return, since Vulkan does not need the code once the module
  // has been created.
  return CreateShaderModuleFromSpv(device, spv.data(), static_cast<uint32_t>(spv.size()),
                                   shader_module);
}

}  // namespace ulv

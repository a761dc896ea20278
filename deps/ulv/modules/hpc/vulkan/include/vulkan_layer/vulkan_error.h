// The Vulkan-result failure form: "ulv: vulkan error <n> :<name> <description>", code -60.
#pragma once

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_loader.h"

namespace ulv {

aError VulkanResultError(const char* file, int line, int severity, const char* function,
                         VkResult result, const char* description);

}  // namespace ulv

// Returns -60 when the Vulkan call does not answer VK_SUCCESS.
#define ULV_VK_CHECK(call, description, function)                                          \
  do {                                                                                     \
    VkResult ulv_vk_result_ = (call);                                                      \
    if (ulv_vk_result_ != VK_SUCCESS)                                                      \
      return ::ulv::VulkanResultError(LLOG_FILE, __LINE__, ::llog::kSeverityERROR, function, \
                                      ulv_vk_result_, description);                        \
  } while (0)

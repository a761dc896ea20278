/*
 * Logs a Vulkan failure at the caller's file and line, then returns it as an aError with code -60
 * whose text joins the result's name and the caller's description.
 */
#include "vulkan_layer/vulkan_error.h"

#include "vulkan_layer/vulkan_utils.h"

namespace ulv {

aError VulkanResultError(const char* file, int line, int severity, const char* function,
                         VkResult result, const char* description) {
  const std::string name = vulkan_utils::ResultToString(result);
  llog::LogMessage(file, function, line, severity).stream()
      << "ulv: vulkan error " << static_cast<int>(result) << " :" << name << " " << description;
  return aError(-60, name + " " + description);
}

}  // namespace ulv

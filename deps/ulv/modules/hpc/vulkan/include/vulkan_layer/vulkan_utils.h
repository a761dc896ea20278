// Names and sizes of Vulkan values for log lines, status messages and copies.
#pragma once

#include <cstdint>
#include <string>

#include "vulkan_layer/vulkan_loader.h"

namespace ulv {
namespace vulkan_utils {

std::string ResultToString(VkResult result);
std::string DeviceTypeToString(VkPhysicalDeviceType type);
std::string FormatToString(VkFormat format);
// Bytes per texel; 0 (and a log line) for a format the layer does not handle.
uint32_t FormatBytes(VkFormat format);
bool IsSupportedFormat(VkFormat format);
std::string DescriptorTypeToString(VkDescriptorType type);
// The Vulkan format of an OpenCV matrix type; VK_FORMAT_UNDEFINED when none.
VkFormat ConvertOpencvImageType(int cv_type);

}  // namespace vulkan_utils
}  // namespace ulv

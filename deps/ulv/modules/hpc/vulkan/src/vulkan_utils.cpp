#include "vulkan_layer/vulkan_utils.h"

#include <array>
#include <utility>

#include "llog/llog.h"

namespace ulv {
namespace vulkan_utils {

std::string ResultToString(VkResult result) {
  static const std::array<std::pair<int, const char*>, 23> kNames = {{
      {1, "NOT_READY"},
      {2, "TIMEOUT"},
      {3, "EVENT_SET"},
      {4, "EVENT_RESET"},
      {5, "INCOMPLETE"},
      {-1, "ERROR_OUT_OF_HOST_MEMORY"},
      {-2, "ERROR_OUT_OF_DEVICE_MEMORY"},
      {-3, "ERROR_INITIALIZATION_FAILED"},
      {-4, "ERROR_DEVICE_LOST"},
      {-5, "ERROR_MEMORY_MAP_FAILED"},
      {-6, "ERROR_LAYER_NOT_PRESENT"},
      {-7, "ERROR_EXTENSION_NOT_PRESENT"},
      {-8, "ERROR_FEATURE_NOT_PRESENT"},
      {-9, "ERROR_INCOMPATIBLE_DRIVER"},
      {-10, "ERROR_TOO_MANY_OBJECTS"},
      {-11, "ERROR_FORMAT_NOT_SUPPORTED"},
      {-1000000000, "ERROR_SURFACE_LOST_KHR"},
      {-1000000001, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
      {1000001003, "SUBOPTIMAL_KHR"},
      {-1000001004, "ERROR_OUT_OF_DATE_KHR"},
      {-1000003001, "ERROR_INCOMPATIBLE_DISPLAY_KHR"},
      {-1000011001, "ERROR_VALIDATION_FAILED_EXT"},
      {-1000012000, "ERROR_INVALID_SHADER_NV"},
  }};
  for (const auto& [value, name] : kNames) {
    if (value == static_cast<int>(result)) return name;
  }
  return "UNKNOWN_ERROR";
}

std::string DeviceTypeToString(VkPhysicalDeviceType type) {
  switch (static_cast<int>(type)) {
    case 0: return "OTHER";
    case 1: return "INTEGRATED_GPU";
    case 2: return "DISCRETE_GPU";
    case 3: return "VIRTUAL_GPU";
    default: return "UNKNOWN_DEVICE_TYPE";
  }
}

std::string FormatToString(VkFormat format) {
  // The 8-bit formats by value; USCALED and SSCALED are not named.
  static const std::array<std::pair<int, const char*>, 31> kNames = {{
      {0, "UNDEFINED"},
      {9, "R8_UNORM"},           {10, "R8_SNORM"},          {13, "R8_UINT"},
      {14, "R8_SINT"},           {15, "R8_SRGB"},           {16, "R8G8_UNORM"},
      {17, "R8G8_SNORM"},        {20, "R8G8_UINT"},         {21, "R8G8_SINT"},
      {22, "R8G8_SRGB"},         {23, "R8G8B8_UNORM"},      {24, "R8G8B8_SNORM"},
      {27, "R8G8B8_UINT"},       {28, "R8G8B8_SINT"},       {29, "R8G8B8_SRGB"},
      {30, "B8G8R8_UNORM"},      {31, "B8G8R8_SNORM"},      {34, "B8G8R8_UINT"},
      {35, "B8G8R8_SINT"},       {36, "B8G8R8_SRGB"},       {37, "R8G8B8A8_UNORM"},
      {38, "R8G8B8A8_SNORM"},    {41, "R8G8B8A8_UINT"},     {42, "R8G8B8A8_SINT"},
      {43, "R8G8B8A8_SRGB"},     {44, "B8G8R8A8_UNORM"},    {45, "B8G8R8A8_SNORM"},
      {48, "B8G8R8A8_UINT"},     {49, "B8G8R8A8_SINT"},     {50, "B8G8R8A8_SRGB"},
  }};
  for (const auto& [value, name] : kNames) {
    if (value == static_cast<int>(format)) return name;
  }
  return "unknow format:" + std::to_string(static_cast<int>(format));
}

namespace {

uint32_t KnownFormatBytes(int f) {
  if (f >= 9 && f <= 15) return 1;
  if ((f >= 16 && f <= 22) || f == 70 || f == 71 || (f >= 74 && f <= 76)) return 2;
  if (f >= 23 && f <= 36) return 3;
  if ((f >= 37 && f <= 50) || (f >= 98 && f <= 100)) return 4;
  if (f == 97 || (f >= 101 && f <= 103) || (f >= 110 && f <= 112)) return 8;
  if (f >= 104 && f <= 106) return 12;
  if ((f >= 107 && f <= 109) || (f >= 113 && f <= 115)) return 16;
  if (f >= 116 && f <= 118) return 24;
  if (f >= 119 && f <= 121) return 32;
  return 0;
}

}  // namespace

uint32_t FormatBytes(VkFormat format) {
  const uint32_t bytes = KnownFormatBytes(static_cast<int>(format));
  if (bytes == 0) LLOG(ERROR) << "ulv: unsupport format:" << static_cast<int>(format);
  return bytes;
}

bool IsSupportedFormat(VkFormat format) {
  return KnownFormatBytes(static_cast<int>(format)) != 0 ||
         static_cast<int>(format) == 1000156002;
}

std::string DescriptorTypeToString(VkDescriptorType type) {
  static const char* const kNames[] = {
      "COMBINED_IMAGE_SAMPLER", "SAMPLED_IMAGE",        "STORAGE_IMAGE",
      "UNIFORM_TEXEL_BUFFER",   "STORAGE_TEXEL_BUFFER", "UNIFORM_BUFFER",
      "STORAGE_BUFFER",         "UNIFORM_BUFFER_DYNAMIC", "STORAGE_BUFFER_DYNAMIC"};
  const int value = static_cast<int>(type);
  if (value >= 1 && value <= 9) return kNames[value - 1];
  return "unknow description type:" + std::to_string(value);
}

VkFormat ConvertOpencvImageType(int cv_type) {
  static const std::array<std::pair<int, int>, 12> kFormats = {{
      {0, 9}, {2, 70}, {5, 100}, {8, 16}, {10, 77}, {13, 103},
      {16, 23}, {18, 84}, {21, 106}, {24, 37}, {26, 91}, {29, 109},
  }};
  for (const auto& [type, format] : kFormats) {
    if (type == cv_type) return static_cast<VkFormat>(format);
  }
  LLOG(ERROR) << "ulv: unsupport format:" << FormatToString(VK_FORMAT_UNDEFINED);
  return VK_FORMAT_UNDEFINED;
}

}  // namespace vulkan_utils
}  // namespace ulv

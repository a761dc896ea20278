/*
 * Checks the helpers that turn Vulkan enum values into names and sizes, and OpenCV image types
 * into Vulkan formats, against tables of plain numbers. The numbers are cast to the enum types, so
 * the tables can also reach the fallback answers.
 */
#include "vulkan_layer/vulkan_utils.h"

#include <gtest/gtest.h>

namespace {

using namespace ulv::vulkan_utils;

// Success (0) has no name of its own and gets the same fallback as an unlisted error such as -12.
TEST(VulkanUtilsTest, ResultNames) {
  const struct {
    int value;
    const char* name;
  } cases[] = {{1, "NOT_READY"}, {5, "INCOMPLETE"}, {-1, "ERROR_OUT_OF_HOST_MEMORY"},
               {-11, "ERROR_FORMAT_NOT_SUPPORTED"}, {1000001003, "SUBOPTIMAL_KHR"},
               {-1000012000, "ERROR_INVALID_SHADER_NV"}, {0, "UNKNOWN_ERROR"}, {-12, "UNKNOWN_ERROR"}};
  for (const auto& c : cases) EXPECT_EQ(c.name, ResultToString(static_cast<VkResult>(c.value)));
}

TEST(VulkanUtilsTest, FormatBytesAndNames) {
  // Size and name are independent: 11 has 1 byte but no name, while 0 has a name but no size.
  // Support follows the size alone. The fallback text is compared letter by letter, so its
  // spelling must match the helper's.
  const struct {
    int format;
    uint32_t bytes;
    const char* name;
  } cases[] = {{9, 1, "R8_UNORM"},        {11, 1, "unknow format:11"}, {16, 2, "R8G8_UNORM"},
               {37, 4, "R8G8B8A8_UNORM"}, {50, 4, "B8G8R8A8_SRGB"},    {70, 2, "unknow format:70"},
               {72, 0, "unknow format:72"}, {91, 0, "unknow format:91"}, {97, 8, "unknow format:97"},
               {100, 4, "unknow format:100"}, {106, 12, "unknow format:106"},
               {109, 16, "unknow format:109"}, {121, 32, "unknow format:121"},
               {0, 0, "UNDEFINED"}, {122, 0, "unknow format:122"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, FormatBytes(static_cast<VkFormat>(c.format))) << c.format;
    EXPECT_EQ(c.name, FormatToString(static_cast<VkFormat>(c.format))) << c.format;
    EXPECT_EQ(c.bytes != 0, IsSupportedFormat(static_cast<VkFormat>(c.format))) << c.format;
  }
  EXPECT_TRUE(IsSupportedFormat(static_cast<VkFormat>(1000156002)));
}

TEST(VulkanUtilsTest, DeviceAndDescriptorTypeNames) {
  // The fallback for device types is a fixed text, while the one for descriptor types carries the
  // number.
  EXPECT_EQ("OTHER", DeviceTypeToString(static_cast<VkPhysicalDeviceType>(0)));
  EXPECT_EQ("DISCRETE_GPU", DeviceTypeToString(static_cast<VkPhysicalDeviceType>(2)));
  EXPECT_EQ("UNKNOWN_DEVICE_TYPE", DeviceTypeToString(static_cast<VkPhysicalDeviceType>(4)));
  EXPECT_EQ("SAMPLED_IMAGE", DescriptorTypeToString(static_cast<VkDescriptorType>(2)));
  EXPECT_EQ("STORAGE_BUFFER_DYNAMIC", DescriptorTypeToString(static_cast<VkDescriptorType>(9)));
  EXPECT_EQ("unknow description type:0", DescriptorTypeToString(static_cast<VkDescriptorType>(0)));
}

TEST(VulkanUtilsTest, OpencvTypes) {
  // An OpenCV type is the depth plus 8 times the channel count less one: 24 is four channels of
  // depth 0 and gives format 37, 29 is four of depth 5 and gives 109. Depths 1 and 3 have no
  // counterpart here and give 0, the undefined format.
  const struct {
    int cv_type;
    int format;
  } cases[] = {{0, 9}, {2, 70}, {5, 100}, {8, 16}, {10, 77}, {13, 103}, {16, 23},
               {18, 84}, {21, 106}, {24, 37}, {26, 91}, {29, 109}, {3, 0}, {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.format, ConvertOpencvImageType(c.cv_type)) << c.cv_type;
}

}  // namespace

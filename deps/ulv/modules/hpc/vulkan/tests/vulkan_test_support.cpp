#include "vulkan_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vulkan_layer/vulkan_loader.h"

namespace ulv_test {

namespace {

std::string SettingsDir() {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/vk-validation-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::string LogPath() { return SettingsDir() + "/messages.log"; }

VKAPI_ATTR VkResult VKAPI_CALL NoSemaphoreFd(VkDevice, const VkSemaphoreGetFdInfoKHR*, int*) {
  return VK_ERROR_FEATURE_NOT_PRESENT;
}

}  // namespace

void UseValidatedLavapipe() {
  static const bool done = [] {
    const std::string dir = SettingsDir();
    const std::string log = LogPath();
    std::remove(log.c_str());
    std::ofstream(dir + "/vk_layer_settings.txt")
        << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.report_flags = error,warn,perf\n"
        << "khronos_validation.log_filename = " << log << "\n";
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    ::setenv("VK_LAYER_SETTINGS_PATH", dir.c_str(), 1);
    return true;
  }();
  (void)done;
}

std::string ValidationMessages() {
  std::ifstream in(LogPath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ClearValidationMessages() { std::ofstream(LogPath(), std::ios::trunc); }

void OfferSemaphoreExport() {
  if (!ulv::vkGetSemaphoreFdKHR) ulv::vkGetSemaphoreFdKHR = NoSemaphoreFd;
}

void VulkanDeviceTest::SetUp() {
  UseValidatedLavapipe();
  device_ = ulv::VulkanDevice::DefaultDevice();
  ASSERT_TRUE(device_) << "no Vulkan device (lavapipe)";
}

void VulkanDeviceTest::TearDown() {
  device_.reset();
  ulv::VulkanDevice::ReleaseDefaultDevice();
  EXPECT_EQ("", ValidationMessages());
}

}  // namespace ulv_test

// The cached Vulkan answers. Each case runs its body in a new process, so
// every case sees a fresh probe and leaves its answers, loader name and
// environment behind with that process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "llog/testing/log_capture.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_feature.h"
#include "vulkan_layer/vulkan_loader.h"
#include "vulkan_test_support.h"

namespace fs = std::filesystem;

namespace {

struct ConfigCase {
  const char* name;
  const char* content;  // nullptr: no file
  bool supported;
  bool device;
};

class VulkanConfigTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  // A home of the case's own, holding the case's file.
  fs::path MakeHome() const {
    const fs::path home = fs::path(SALVORA_TEST_TMP) / "vulkan_config" / GetParam().name;
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    if (GetParam().content != nullptr) {
      const fs::path dir = home / ".local/share/Corvana/Corvana Loft";
      fs::create_directories(dir);
      std::ofstream(dir / "vulkan_device_config.txt") << GetParam().content;
    }
    return home;
  }
};

TEST_P(VulkanConfigTest, Answer) {
  ulv_test::InFreshProcess([this] {
    ulv_test::UseValidatedLavapipe();
    const fs::path home = MakeHome();
    EXPECT_EQ(ulv::VulkanDeviceConfigPath(),
              (home / ".local/share/Corvana/Corvana Loft/vulkan_device_config.txt").string());
    testing::internal::CaptureStdout();
    const bool supported = ulv::vulkan_feature::VulkanSupport();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetParam().supported, supported);
    // -10 and below answer before any device (and so any loader) is tried.
    EXPECT_EQ(GetParam().device, out.find("vulkan runtime init success") != std::string::npos) << out;
    // The answer is final for the process, whatever the file says now.
    fs::remove_all(home / ".local");
    EXPECT_EQ(GetParam().supported, ulv::vulkan_feature::VulkanSupport());
    ulv::vulkan_feature::ReleaseVulkan();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Files, VulkanConfigTest,
    ::testing::Values(ConfigCase{"absent", nullptr, true, true},
                      ConfigCase{"garbage", "lavapipe please", true, true},
                      ConfigCase{"zero", "0", true, true},
                      ConfigCase{"device_count", "1", true, true},
                      ConfigCase{"minus8", "-8", true, true},
                      ConfigCase{"minus9", "-9", false, true},
                      ConfigCase{"minus10", "-10", false, false},
                      ConfigCase{"minus100", "-100\n", false, false},
                      ConfigCase{"past_int32_low", "-99999999999", false, false},
                      ConfigCase{"past_int64_low", "-99999999999999999999999", false, false},
                      ConfigCase{"past_int32_high", "99999999999", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a profile folder the file is skipped and Vulkan still answers. The
// probe writes its line at V like all its lines; the device's own choice,
// which reads the file again, writes its line at E.
TEST(VulkanConfigDevice, NoProfileFolderIsLoggedAtEachReadersLevel) {
  ulv_test::InFreshProcess([] {
    ulv_test::UseValidatedLavapipe();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    llog::testing::LogCapture log;
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupport());
    std::vector<std::string> lines;
    std::istringstream text(log.Text());
    for (std::string line; std::getline(text, line);) {
      if (line.find("GetEnvironmentVariable failed:") != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(2u, lines.size()) << log.Text();
    EXPECT_NE(std::string::npos, lines[0].find(" V ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find(" E ")) << lines[1];
    ulv::vulkan_feature::ReleaseVulkan();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  });
}

TEST(VulkanConfigDevice, MinusNineMakesNoDevice) {
  ulv_test::InFreshProcess([] {
    ulv_test::UseValidatedLavapipe();
    const fs::path home = fs::path(SALVORA_TEST_TMP) / "vulkan_config" / "device_minus9";
    fs::create_directories(home / "Corvana/Corvana Loft");
    std::ofstream(home / "Corvana/Corvana Loft/vulkan_device_config.txt") << "-9";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_FALSE(ulv::VulkanDevice::DefaultDevice());
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", (home / "none").c_str(), 1);
    EXPECT_TRUE(ulv::VulkanDevice::DefaultDevice());  // a failed creation is tried again
    ulv::VulkanDevice::ReleaseDefaultDevice();
  });
}

TEST(VulkanSupportStatusTest, FirstTheSelfTestThenCached) {
  ulv_test::InFreshProcess([] {
    ulv_test::UseValidatedLavapipe();
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupportStatus().ok());
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupportStatus().ok());
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupport());
    // lavapipe exports memory but no semaphore: no sharing there.
    EXPECT_EQ(ulv::vkGetSemaphoreFdKHR != nullptr, ulv::vulkan_feature::VulkanSupportGlShare());
    // lavapipe offers the YCbCr entry points only where its extension is present.
    EXPECT_EQ(ulv::vkCreateSamplerYcbcrConversionKHR != nullptr, ulv::vulkan_feature::VulkanSupportYCrCbSampler());
    int w = 0, h = 0;
    ulv::vulkan_feature::VulkanMaxTextureSize(&w, &h);
    EXPECT_GE(w, 4096);
    EXPECT_EQ(w, h);
    ulv::vulkan_feature::ReleaseVulkan();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  });
}

// Sharing needs the export of memory and of semaphores. Without the second
// the probe says no, names the missing step and keeps that answer; the share
// check then refuses before it looks for any texture.
TEST(VulkanGlShareTest, NoSemaphoreExportIsNoSharing) {
  ulv_test::InFreshProcess([] {
    ulv_test::UseValidatedLavapipe();
    std::shared_ptr<ulv::VulkanDevice> device = ulv::VulkanDevice::DefaultDevice();
    ASSERT_TRUE(device);
    ASSERT_TRUE(ulv::vkGetMemoryFdKHR);
    if (ulv::vkGetSemaphoreFdKHR) GTEST_SKIP() << "this driver exports semaphores";
    {
      llog::testing::LogCapture log;
      EXPECT_FALSE(ulv::vulkan_feature::VulkanSupportGlShare());
      EXPECT_TRUE(log.Contains("ulv: ulv::vulkan_feature::VulkanSupportGlShare: !vkGetSemaphoreFdKHR")) << log.Text();
    }
    ulv_test::OfferSemaphoreExport();
    EXPECT_FALSE(ulv::vulkan_feature::VulkanSupportGlShare()) << "the answer is final for the process";
    const ulv::aError refused = ulv::vulkan_feature::CheckVulkanGlShareStep1(1, 2);
    EXPECT_EQ(-60, refused.code);
    EXPECT_EQ("!VulkanSupportGlShare()", refused.message);
    device.reset();
    ulv::vulkan_feature::ReleaseVulkan();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  });
}

TEST(VulkanGlShareTest, BothExportsAreSharing) {
  ulv_test::InFreshProcess([] {
    ulv_test::UseValidatedLavapipe();
    std::shared_ptr<ulv::VulkanDevice> device = ulv::VulkanDevice::DefaultDevice();
    ASSERT_TRUE(device);
    ulv_test::OfferSemaphoreExport();
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupportGlShare());
    device.reset();
    ulv::vulkan_feature::ReleaseVulkan();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  });
}

TEST(VulkanSupportStatusTest, NoLoaderIsUnusable) {
  ulv_test::InFreshProcess([] {
    ulv::SetVulkanLibraryName("libvulkan-absent.so.1");
    testing::internal::CaptureStdout();
    ulv::aError status = ulv::vulkan_feature::VulkanSupportStatus();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-60, status.code);
    EXPECT_EQ("!device", status.message);
    EXPECT_NE(std::string::npos, out.find("vulkan runtime init error"));
    ulv::aError again = ulv::vulkan_feature::VulkanSupportStatus();
    EXPECT_EQ(-3, again.code);
    EXPECT_EQ("", again.message);
    EXPECT_FALSE(ulv::vulkan_feature::VulkanSupport());
    EXPECT_EQ(-1, ulv::InitVulkanRuntime());
  });
}

TEST(VulkanSupportStatusTest, NoDriverIsUnusable) {
  ulv_test::InFreshProcess([] {
    ::setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
    EXPECT_FALSE(ulv::VulkanDevice::DefaultDevice());
    EXPECT_FALSE(ulv::vulkan_feature::VulkanSupport());
    EXPECT_FALSE(ulv::vulkan_feature::VulkanSupportGlShare());
  });
}

TEST(VulkanSupportStatusTest, CallerAnswers) {
  ulv_test::InFreshProcess([] {
    ulv::SetVulkanLibraryName("libvulkan-absent.so.1");
    ulv::vulkan_feature::SetVulkanSupported();
    EXPECT_TRUE(ulv::vulkan_feature::VulkanSupportStatus().ok());
    ulv::vulkan_feature::SetVulkanUnsupported();
    EXPECT_EQ(-3, ulv::vulkan_feature::VulkanSupportStatus().code);
    EXPECT_FALSE(ulv::vulkan_feature::VulkanSupport());
  });
}

}  // namespace

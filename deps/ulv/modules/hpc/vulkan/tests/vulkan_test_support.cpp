/*
 * Prepares a process for Vulkan cases on lavapipe and judges them by what the validation layer
 * logs. SetUp puts the environment in place before it asks for the default device; TearDown
 * releases that device before it reads the log, so messages from its destruction count too. The
 * log path carries the process id, which keeps parallel test processes apart. A body can also run
 * in a new process, whose exit code brings pass, failure or skip back to the calling case.
 */
#include "vulkan_test_support.h"

#include <gtest/gtest-spi.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// Must differ from 0 and 1, which stand for pass and failure in the same exit code.
constexpr int kSkippedExitCode = 77;

VKAPI_ATTR VkResult VKAPI_CALL NoSemaphoreFd(VkDevice, const VkSemaphoreGetFdInfoKHR*, int*) {
  return VK_ERROR_FEATURE_NOT_PRESENT;
}

}  // namespace

void UseValidatedLavapipe() {
  // The static initializer runs once per process, however many cases call this. The old log is
  // removed because an earlier process may have had the same id.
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

// A log that was never created reads as an empty string, which means no messages.
std::string ValidationMessages() {
  std::ifstream in(LogPath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ClearValidationMessages() { std::ofstream(LogPath(), std::ios::trunc); }

void OfferSemaphoreExport() {
  // A real entry from the driver is kept; only a null one is replaced.
  if (!ulv::vkGetSemaphoreFdKHR) ulv::vkGetSemaphoreFdKHR = NoSemaphoreFd;
}

namespace {

// Runs the body in the new process and ends it. That process reports nothing
// itself: its failures go to its error stream, which the case shows.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  bool failed = false, skipped = false;
  // Read after the reporter's scope has ended. A failure outranks a skip, so a body that does both
  // exits with 1.
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    skipped = skipped || result.skipped();
    failed = failed || result.failed();
    if (result.failed()) std::cerr << result << std::endl;
  }
  std::exit(failed ? 1 : skipped ? kSkippedExitCode : 0);
}

}  // namespace

void InFreshProcess(const std::function<void()>& body) {
  // "threadsafe" starts the binary anew (a fork would copy this process's state).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The predicate runs in the parent and stores the exit code here. A child ended by a signal
  // leaves -1, which counts as a failure.
  int code = -1;
  auto passed_or_skipped = [&code](int status) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 0 || code == kSkippedExitCode;
  };
  EXPECT_EXIT(RunAndExit(body), passed_or_skipped, "");
  if (code == kSkippedExitCode) GTEST_SKIP() << "skipped in its own process";
}

void VulkanDeviceTest::SetUp() {
  UseValidatedLavapipe();
  device_ = ulv::VulkanDevice::DefaultDevice();
  ASSERT_TRUE(device_) << "no Vulkan device (lavapipe)";
}

void VulkanDeviceTest::TearDown() {
  // This reference goes first, or the device would outlive the release of the default one and its
  // destruction would miss the log check.
  device_.reset();
  ulv::VulkanDevice::ReleaseDefaultDevice();
  EXPECT_EQ("", ValidationMessages());
}

}  // namespace ulv_test

/*
 * Decides whether Vulkan, and image sharing between Vulkan and OpenGL, can be used, and caches
 * both answers. The first probe runs a small compute job on the default device and needs its fence
 * to signal in time; later calls read the cached answer under g_probe_mutex. The sharing probe
 * builds on the Vulkan one and adds checks of the driver, an extension and entry points. A
 * separate two-step check copies one shared texture into another and then compares bytes on the
 * host. GPU objects that outlast the timeout are parked under a second mutex until ReleaseVulkan
 * waits for their device.
 */
#include "vulkan_layer/vulkan_feature.h"

#include <iterator>
#include <mutex>
#include <vector>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_gl_shared_texture.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {
namespace vulkan_feature {

namespace {

std::mutex g_probe_mutex;
// -1 means not probed yet, 0 means no and 1 means yes. Both answers are guarded by g_probe_mutex.
int32_t g_vulkan_answer = -1;
int32_t g_gl_share_answer = -1;

// Samples the source at unnormalised texel centres into the destination.
constexpr uint32_t kSelfTestSpirv[] =
#include "self_test.comp.inc"
    ;

// Copies the source into the destination at the destination's normalised
// coordinates; its work-group size comes from specialisation constants.
constexpr uint32_t kGlShareCopySpirv[] =
#include "gl_share_copy.comp.inc"
    ;

// 20 seconds in nanoseconds. The ull suffix on the first factor makes the whole product 64-bit,
// since 20,000,000,000 does not fit in 32 bits.
constexpr uint64_t kSelfTestTimeoutNs = 20ull * 1000 * 1000 * 1000;

// Objects whose GPU work did not finish in time, with their device. They live
// until the device is idle; at exit they are left (the work may never end).
struct RetiredWork {
  // Declared before objects, so it is destroyed after them and the device outlives what was made
  // from it.
  std::shared_ptr<VulkanDevice> device;
  std::vector<std::shared_ptr<void>> objects;
};
std::mutex g_retired_mutex;
// Allocated once and never deleted, so no static destructor touches the parked objects at exit.
// Callers hold g_retired_mutex while they use the returned reference.
std::vector<RetiredWork>& Retired() {
  static auto* retired = new std::vector<RetiredWork>();
  return *retired;
}

void KeepUntilIdle(RetiredWork work) {
  std::lock_guard<std::mutex> lock(g_retired_mutex);
  Retired().push_back(std::move(work));
}

// Reports a failed check at verbose severity and returns false, so a probe can report and leave in
// one statement. The line passed on is the one in this helper; the function and condition texts
// tell the checks apart.
bool FailV(const char* function, const char* condition) {
  ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, function, -60, condition);
  return false;
}

// Builds a sampled source, a sampler and a storage destination, runs one compute dispatch over
// them and waits at most timeout_ns. Success means that each step was accepted and the fence
// signalled in time. Failures are reported at verbose severity, because a machine without usable
// Vulkan is an expected outcome of a probe.
aError RunSelfTest(uint64_t timeout_ns) {
  const char* fn = "ulv::vulkan_feature::VulkanTest";
  // A multiple of the local size of 16 set below, so 64 / 16 = 4 groups on each axis cover the
  // image exactly.
  constexpr int kSize = 64;
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  if (!device) {
    return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60, "!device");
  }
  auto report = [fn](const aError& status) {
    return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, status);
  };
  auto src = std::make_shared<VulkanTexture>(device);
  aError status = src->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, kSize, kSize, VK_IMAGE_USAGE_SAMPLED_BIT,
                                       VK_IMAGE_TILING_LINEAR, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                       VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                       false, VK_FORMAT_UNDEFINED);
  if (!status.ok()) return report(status);

  // Vulkan restricts samplers with unnormalised coordinates: both filters must be equal and the
  // address mode must clamp, so these arguments cannot be varied freely.
  auto sampler = std::make_shared<VulkanSampler>(device);
  status = sampler->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                           VK_TRUE, VK_DESCRIPTOR_TYPE_SAMPLER);
  if (!status.ok()) return report(status);

  auto dst = std::make_shared<VulkanTexture>(device);
  status = dst->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, kSize, kSize,
                                VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false,
                                VK_FORMAT_UNDEFINED);
  if (!status.ok()) return report(status);
  // A self-test that could not make its stage buffer has not passed.
  dst->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  if (!dst->out_stage_buffer_) return report(aError(-60, "!dst->out_stage_buffer_"));

  auto pipeline = std::make_shared<VulkanComputePipeline>(device);
  pipeline->SetBinding(0, src);
  pipeline->SetBinding(1, sampler);
  pipeline->SetBinding(2, dst);
  pipeline->local_size_x_ = 16;
  pipeline->local_size_y_ = 16;
  status = pipeline->Create(kSelfTestSpirv, std::size(kSelfTestSpirv));
  if (!status.ok()) return report(status);

  auto command = std::make_shared<VulkanCommandBuffer>(device);
  status = command->Create();
  if (status.ok()) status = command->Begin();
  if (!status.ok()) return report(status);
  command->BindPipeline(pipeline);
  // PREINITIALIZED as the old layout keeps what the host wrote to the linear image; UNDEFINED
  // would allow the driver to discard it. The host write must also be made visible before the
  // shader reads.
  command->ImageBarrier(src, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                              VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  // The old contents do not matter here, so the barrier starts from UNDEFINED with no source
  // access to wait for. Storage writes need the GENERAL layout.
  command->ImageBarrier(dst, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_GENERAL});
  command->DispatchForSize(kSize, kSize);
  dst->CopyToStageBuffer(command->Handle());
  command->End();
  status = command->Submit(false);
  if (!status.ok()) return report(status);
  // After a timeout the GPU may still be using these objects, and Vulkan forbids destroying them
  // while it does. Parking a reference to each one keeps them alive once the local pointers go out
  // of scope.
  if (command->WaitFence(timeout_ns) != VK_SUCCESS) {
    KeepUntilIdle({device, {src, sampler, dst, pipeline, command}});
    return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60,
                          "WaitFence() != VK_SUCCESS");
  }
  return aError::Ok();
}

}  // namespace

aError VulkanTest() { return VulkanTestWithin(kSelfTestTimeoutNs); }

// Turns exceptions from the self-test into an aError, so callers that hold g_probe_mutex, such as
// VulkanSupportStatus, need no handler of their own around it.
aError VulkanTestWithin(uint64_t timeout_ns) {
  try {
    return RunSelfTest(timeout_ns);
  } catch (const std::exception& e) {
    return ExceptionError(LLOG_FILE, __LINE__, "ulv::vulkan_feature::VulkanTest", &e);
  } catch (...) {
    return ExceptionError(LLOG_FILE, __LINE__, "ulv::vulkan_feature::VulkanTest", nullptr);
  }
}

bool VulkanSupport() {
  const char* fn = "ulv::vulkan_feature::VulkanSupport";
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  if (g_vulkan_answer == 0 || g_vulkan_answer == 1) return g_vulkan_answer == 1;
  // Set to no before probing, so every early return and exception below leaves a cached no. Only
  // reaching the end of the probe turns it into yes.
  g_vulkan_answer = 0;
  try {
    std::optional<int32_t> config = ReadVulkanDeviceConfig(llog::kSeverityVERBOSE);
    // Configured values of -10 and below switch Vulkan off: -10 < -9 holds, while -9 or a missing
    // value goes on to the device checks.
    if (config && *config < -9) {
      LLOG(INFO) << "disable vulkan from config file: -10";
      return false;
    }
    if (!VulkanDevice::DefaultDevice()) return FailV(fn, "!VulkanDevice::DefaultDevice()");
    if (!VulkanTest().ok()) return FailV(fn, "!(VulkanTest().ok())");
    g_vulkan_answer = 1;
    return true;
  } catch (const std::exception& e) {
    ExceptionError(LLOG_FILE, __LINE__, fn, &e);
    return false;
  } catch (...) {
    ExceptionError(LLOG_FILE, __LINE__, fn, nullptr);
    return false;
  }
}

aError VulkanSupportStatus() {
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  // The lock is held for the whole test, so concurrent callers wait for one run instead of
  // starting their own. Only the call that runs the test returns its detailed status; once a no is
  // cached, callers get code -3 with no text.
  if (g_vulkan_answer == -1) {
    aError status = VulkanTest();
    g_vulkan_answer = status.ok() ? 1 : 0;
    return status;
  }
  if (g_vulkan_answer == 1) return aError::Ok();
  return aError(-3, std::string());
}

// Overrides the cached answer without probing, so the next VulkanSupport call returns it at once.
// A probe already running finishes first, because it holds the same mutex.
void SetVulkanSupported() {
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  g_vulkan_answer = 1;
}

void SetVulkanUnsupported() {
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  g_vulkan_answer = 0;
}

// Only AMD drivers are held to a minimum version: 8388840 is refused and 8388841 accepted. For
// other devices the version is ignored.
bool GlShareDriverAllowed(bool is_amd, uint32_t driver_version) {
  return !(is_amd && driver_version < 8388841u);
}

bool VulkanSupportGlShare() {
  const char* fn = "ulv::vulkan_feature::VulkanSupportGlShare";
  // Must come before the lock: VulkanSupport takes g_probe_mutex itself, and std::mutex is not
  // recursive. Asking on each call also lets a later SetVulkanUnsupported overrule a cached
  // sharing yes.
  if (!VulkanSupport()) return FailV(fn, "!VulkanSupport()");
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  if (g_gl_share_answer == 0 || g_gl_share_answer == 1) return g_gl_share_answer == 1;
  // The same pattern as in VulkanSupport: a check that fails below leaves the no in place, and it
  // is not tried again.
  g_gl_share_answer = 0;
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  if (!device) return FailV(fn, "!device");
  if (!vkGetImageMemoryRequirements2KHR) return FailV(fn, "!vkGetImageMemoryRequirements2KHR");
  if (!vkGetPhysicalDeviceImageFormatProperties2)
    return FailV(fn, "!vkGetPhysicalDeviceImageFormatProperties2");
  if (!GlShareDriverAllowed(device->IsAMD(), device->DriverVersion()))
    return FailV(fn, "device->IsAMD() && (device->DriverVersion() < 8388841)");
  if (!device->IsDeviceExtensionSupported("VK_KHR_external_memory_fd"))
    return FailV(fn, "!fd_ext_support");
  if (!vkGetMemoryFdKHR) return FailV(fn, "!vkGetMemoryFdKHR");
  // The importing side keeps OpenGL and Vulkan apart, with semaphores exported to OpenGL.
  if (!vkGetSemaphoreFdKHR) return FailV(fn, "!vkGetSemaphoreFdKHR");
  g_gl_share_answer = 1;
  return true;
}

// Not cached: each call tests the entry points again, so pointers loaded after an earlier no are
// noticed.
bool VulkanSupportYCrCbSampler() {
  const char* fn = "ulv::vulkan_feature::VulkanSupportYCrCbSampler";
  if (!VulkanSupport()) return FailV(fn, "!VulkanSupport()");
  if (!vkGetPhysicalDeviceFeatures2KHR) return FailV(fn, "!vkGetPhysicalDeviceFeatures2KHR");
  if (!vkCreateSamplerYcbcrConversionKHR) return FailV(fn, "!vkCreateSamplerYcbcrConversionKHR");
  if (!vkDestroySamplerYcbcrConversionKHR) return FailV(fn, "!vkDestroySamplerYcbcrConversionKHR");
  return true;
}

aError CheckVulkanGlShareStep1(uint64_t src_handle, uint64_t dst_handle) {
  const char* fn = "ulv::vulkan_feature::CheckVulkanGlShareStep1";
  if (!VulkanSupportGlShare())
    return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60, "!VulkanSupportGlShare()");
  // Zero width and height accept a source of any size, and format code 2 is RGBA8. The destination
  // is then looked up with the source's size, so a pair of different sizes stops at the check of
  // dst_tex.
  auto src_tex = VulkanGlSharedTexture::GetTexture(src_handle, 0, 0, 2, VK_IMAGE_USAGE_SAMPLED_BIT);
  if (!src_tex) return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60, "!src_tex");
  auto dst_tex = VulkanGlSharedTexture::GetTexture(dst_handle, static_cast<int32_t>(src_tex->Width()),
                                                   static_cast<int32_t>(src_tex->Height()), 2,
                                                   VK_IMAGE_USAGE_STORAGE_BIT);
  if (!dst_tex) return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60, "!dst_tex");
  auto report = [fn](const aError& status) {
    return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, status);
  };
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  if (!device) return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -60, "!device");
  auto sampler = std::make_shared<VulkanSampler>(device);
  aError status = sampler->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST,
                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE,
                                  VK_DESCRIPTOR_TYPE_SAMPLER);
  if (!status.ok()) return report(status);
  auto pipeline = std::make_shared<VulkanComputePipeline>(device);
  pipeline->local_size_x_ = 16;
  pipeline->local_size_y_ = 16;
  pipeline->SetBinding(0, src_tex);
  pipeline->SetBinding(1, sampler);
  pipeline->SetBinding(2, dst_tex);
  status = pipeline->Create(kGlShareCopySpirv, std::size(kGlShareCopySpirv));
  if (!status.ok()) return report(status);
  auto command = std::make_shared<VulkanCommandBuffer>(device);
  status = command->Create();
  if (status.ok()) status = command->Begin();
  if (!status.ok()) return report(status);
  // No image barriers are recorded, because both textures were moved to GENERAL when they were
  // created and stay in it.
  command->BindPipeline(pipeline);
  command->DispatchForSize(dst_tex->Width(), dst_tex->Height());
  command->End();
  status = command->Submit(true);
  if (!status.ok()) return report(status);
  return aError::Ok();
}

// Compares size bytes of two RGBA8 images, but first demands a reference that can prove something:
// a blank or uniform one could match a copy that never ran. Each byte is compared with the one 4
// earlier, the same channel of the previous pixel. For 1,2,3,4,1,2,3,5 the last byte differs from
// the 4 before it, so the reference counts as varied; eight bytes of 9 would be refused.
bool CheckVulkanGlShareStep2(const uint8_t* reference, const uint8_t* readback, int32_t size) {
  bool nonzero = false;
  bool varied = false;
  for (int32_t i = 4; i < size && !(nonzero && varied); ++i) {
    if (reference[i] != 0) nonzero = true;
    if (reference[i] != reference[i - 4]) varied = true;
  }
  if (size <= 4 || !nonzero || !varied) {
    LLOG(VERBOSE) << "invalid input";
    return false;
  }
  return std::equal(reference, reference + size, readback);
}

// Without a device both outputs are left untouched, so callers should set them beforehand. One
// limit serves both axes.
void VulkanMaxTextureSize(int* width, int* height) {
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  if (!device) return;
  *width = static_cast<int>(device->properties_.limits.maxImageDimension2D);
  *height = static_cast<int>(device->properties_.limits.maxImageDimension2D);
}

void ReleaseVulkan() {
  std::vector<RetiredWork> retired;
  {
    // The list is swapped out under the lock and waited on outside it, so KeepUntilIdle is not
    // blocked during a long wait.
    std::lock_guard<std::mutex> lock(g_retired_mutex);
    retired.swap(Retired());
  }
  // This wait has no timeout, so it blocks for as long as parked work keeps running. The objects
  // are released after it and before the default device is let go.
  for (const RetiredWork& work : retired) vkDeviceWaitIdle(work.device->device_);
  retired.clear();
  VulkanDevice::ReleaseDefaultDevice();
}

}  // namespace vulkan_feature
}  // namespace ulv

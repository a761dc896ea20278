// Whether Vulkan compute, Vulkan-OpenGL sharing and the YCbCr sampler are
// usable in this process; the Vulkan answers are computed once and cached.
#pragma once

#include <cstdint>

#include "hpc/ulv_common.h"

namespace ulv {
namespace vulkan_feature {

bool VulkanSupport();
// The cached answer as a status; runs the self-test when not yet known.
aError VulkanSupportStatus();
bool VulkanSupportGlShare();
bool VulkanSupportYCrCbSampler();
// The GPU self-test: a texture sampled into a storage image and copied to a
// stage buffer; every step must succeed (no pixel is compared), a time-out is -60.
aError VulkanTest();
// The self-test with its own bound on the wait for the GPU. After a time-out
// its objects are kept until ReleaseVulkan finds the device idle.
aError VulkanTestWithin(uint64_t timeout_ns);
// The answer given by a caller that tested Vulkan itself; no self-test runs then.
void SetVulkanSupported();
void SetVulkanUnsupported();
// Copies the shared texture registered under `src_handle` into the one under
// `dst_handle` on the GPU.
aError CheckVulkanGlShareStep1(uint64_t src_handle, uint64_t dst_handle);
bool CheckVulkanGlShareStep2(const uint8_t* reference, const uint8_t* readback, int32_t size);
void VulkanMaxTextureSize(int* width, int* height);
// Waits for the device to idle when objects of a timed-out self-test are kept,
// releases them, then the default device.
void ReleaseVulkan();

// An AMD driver before 2.0.233 cannot share memory with OpenGL.
bool GlShareDriverAllowed(bool is_amd, uint32_t driver_version);

}  // namespace vulkan_feature
}  // namespace ulv

// CheckVulkanAccelSupport: the compute layer's cached Vulkan self-test.
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"

namespace cvn {

int ProbeWorker::CheckVulkanAccelSupport() {
  if (ulv::vulkan_feature::VulkanSupportStatus().ok()) return 0;
  LLOG(WARNING) << "ulv probe: this device doesn't support vulkan accelerate.";
  return kProbeCapabilityMissing;
}

}  // namespace cvn

// Builds without the CUDA toolkit have no kernel to launch; the device paths
// refuse before they get here, as no device answers.
#include "isp/demosaic/demosaic_kernels.h"

namespace ulv::isp::internal {

namespace {
bool NoDevice(std::string* error) {
  *error = "no CUDA device";
  return false;
}
}  // namespace

void LaunchMosaic(DeviceView<const uint16_t>, DeviceView<uint16_t>, uint32_t) {}
bool AllocateRcdBuffers(int, int, RcdDeviceBuffers*, std::string* error) { return NoDevice(error); }
void FreeRcdBuffers(RcdDeviceBuffers* buffers) { *buffers = RcdDeviceBuffers(); }
bool UploadRcdInput(DeviceView<const uint16_t>, const RcdDeviceBuffers&, float, std::string* error) {
  return NoDevice(error);
}
bool RunRcdKernels(const RcdDeviceBuffers&, int, int, uint32_t, float, float, bool, std::string* error) {
  return NoDevice(error);
}
bool DownloadRcdOutput(const RcdDeviceBuffers&, DeviceView<uint16_t>, float, std::string* error) {
  return NoDevice(error);
}

}  // namespace ulv::isp::internal

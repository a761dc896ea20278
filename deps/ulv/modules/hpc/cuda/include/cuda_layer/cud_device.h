// Which CUDA device a thread works on, and the device listing.
#pragma once

#include <vector>

#include "hpc/ulv_common.h"

namespace ulv {
namespace cud {

class CudDevice {
 public:
  static aError ChooseDevice(int index);
  static int CurrentDevice();
  static int DeviceCount();
  static void ResetDevice();
  static float ComputeCapability();
  static void ShowDeviceInfo();
  // The default-device rule: the highest compute capability, the lower index on ties.
  static int PickDefault(const std::vector<float>& capabilities);
};

}  // namespace cud
}  // namespace ulv

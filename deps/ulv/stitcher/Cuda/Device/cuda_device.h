// The process-wide choice of the CUDA device: the usable devices, the one
// made current, and its re-application on the thread about to use it.
#pragma once

#include <string>
#include <vector>

#include "Cuda/Device/cuda_device_facts.h"

namespace cvn {

class CudaDevice {
 public:
  // The runtime's properties of device `index`; false when they cannot be read.
  static bool readFacts(int index, CudaDeviceFacts& facts);
  // Indices of the devices of compute capability 1 or higher, each logged.
  static std::vector<int> getValidDevices();
  // Makes the device current and saves it; a failure saves -1.
  static bool setDevice(int index);
  // Makes the saved device current again; false (and -1 saved) on failure.
  static bool useDevice();
  // Prints the saved device's name, versions and capability; the capability.
  static float printDeviceInfo();
};

// The version line printDeviceInfo prints: 10.2 / 10.0 for 10020 and 10000.
std::string cudaVersionLine(int driver, int runtime);

}  // namespace cvn

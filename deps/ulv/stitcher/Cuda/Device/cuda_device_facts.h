// What the CUDA device probes read of a device, and the choice they make
// from it: the first device of compute capability 1 or higher.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace cvn {

struct CudaDeviceFacts {
  std::string name;
  size_t totalGlobalMem = 0;
  size_t sharedMemPerBlock = 0;
  int maxThreadsPerBlock = 0;
  int major = 0;
};

// Reads device `index`; false when its properties cannot be read.
using CudaDeviceReader = std::function<bool(int index, CudaDeviceFacts& facts)>;

// Logs the device's report (severity I): name, global memory in MiB, shared
// memory per block in KiB and threads per block, each on its own line.
void logCudaDevice(const CudaDeviceFacts& facts);

// The first of `count` devices that is read and has compute capability 1
// or higher, logged once; the devices after it are not read. -1, with
// nothing logged, when none qualifies.
int firstUsableCudaDevice(int count, const CudaDeviceReader& read);

}  // namespace cvn

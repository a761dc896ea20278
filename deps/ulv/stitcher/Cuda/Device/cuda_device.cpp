#include "Cuda/Device/cuda_device.h"

#include <cuda_runtime_api.h>

#include <cstdio>

namespace cvn {
namespace {

// Written by setDevice and failures, read by useDevice; no lock, as the
// callers set the device once before their GPU work.
int savedDevice = -1;

}  // namespace

bool CudaDevice::readFacts(int index, CudaDeviceFacts& facts) {
  cudaDeviceProp p{};
  if (cudaGetDeviceProperties(&p, index) != cudaSuccess) return false;
  facts.name = p.name;
  facts.totalGlobalMem = p.totalGlobalMem;
  facts.sharedMemPerBlock = p.sharedMemPerBlock;
  facts.maxThreadsPerBlock = p.maxThreadsPerBlock;
  facts.major = p.major;
  return true;
}

std::vector<int> CudaDevice::getValidDevices() {
  std::vector<int> devices;
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess || count <= 0) return devices;
  for (int i = 0; i < count; ++i) {
    CudaDeviceFacts facts;
    if (!readFacts(i, facts) || facts.major < 1) continue;
    logCudaDevice(facts);
    devices.push_back(i);
  }
  return devices;
}

bool CudaDevice::setDevice(int index) {
  if (cudaSetDevice(index) == cudaSuccess) {
    savedDevice = index;
    return true;
  }
  savedDevice = -1;
  return false;
}

bool CudaDevice::useDevice() {
  if (savedDevice < 0) return false;
  if (cudaSetDevice(savedDevice) == cudaSuccess) return true;
  savedDevice = -1;
  return false;
}

std::string cudaVersionLine(int driver, int runtime) {
  char line[128];
  std::snprintf(line, sizeof line, "  CUDA Driver Version / Runtime Version          %d.%d / %d.%d\n", driver / 1000,
                (driver % 100) / 10, runtime / 1000, (runtime % 100) / 10);
  return line;
}

float CudaDevice::printDeviceInfo() {
  cudaDeviceProp p{};
  cudaGetDeviceProperties(&p, savedDevice);
  std::printf("\nDevice %d: \"%s\"\n", savedDevice, p.name);
  int driver = 0, runtime = 0;
  if (cudaDriverGetVersion(&driver) != cudaSuccess) driver = 0;
  if (cudaRuntimeGetVersion(&runtime) != cudaSuccess) runtime = 0;
  std::fputs(cudaVersionLine(driver, runtime).c_str(), stdout);
  std::printf("  CUDA Capability Major/Minor version number:    %d.%d\n", p.major, p.minor);
  return static_cast<float>(p.major) + static_cast<float>(p.minor) / 10.0f;
}

}  // namespace cvn

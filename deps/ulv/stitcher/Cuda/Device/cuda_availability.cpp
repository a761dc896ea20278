#include "Cuda/Device/cuda_availability.h"

#include <cuda_runtime_api.h>

#include "Cuda/Device/cuda_device.h"
#include "Cuda/Device/cuda_device_facts.h"

namespace cvn::cuda {

bool selectCudaDevice() {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess || count <= 0) return false;
  const int device = firstUsableCudaDevice(count, CudaDevice::readFacts);
  return device >= 0 && CudaDevice::setDevice(device);
}

}  // namespace cvn::cuda

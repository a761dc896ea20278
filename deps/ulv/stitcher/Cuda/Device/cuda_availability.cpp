#include "Cuda/Device/cuda_availability.h"

#include "Cuda/Device/cuda_device.h"

namespace cvn::cuda {

bool selectCudaDevice() {
  const std::vector<int> devices = CudaDevice::getValidDevices();
  return !devices.empty() && CudaDevice::setDevice(devices.front());
}

}  // namespace cvn::cuda

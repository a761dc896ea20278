#include "Cuda/Device/cuda_availability.h"

#include <cuda_runtime_api.h>

#include "llog/llog.h"

namespace cvn::cuda {

bool selectCudaDevice() {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    cudaDeviceProp p{};
    if (cudaGetDeviceProperties(&p, i) != cudaSuccess || p.major < 1) continue;
    LLOG(INFO) << "\n CUDA Device Info:" << "\n Name:              " << p.name
               << "\n TotalGlobalMem:    " << (p.totalGlobalMem >> 20) << "M"
               << "\n SharedMemPerBlock: " << p.sharedMemPerBlock << "\n MaxGridSize:       " << p.maxGridSize[0];
    return cudaSetDevice(i) == cudaSuccess;
  }
  return false;
}

}  // namespace cvn::cuda

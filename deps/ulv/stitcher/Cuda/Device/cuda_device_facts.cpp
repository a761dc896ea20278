#include "Cuda/Device/cuda_device_facts.h"

#include "llog/llog.h"

namespace cvn {

void logCudaDevice(const CudaDeviceFacts& facts) {
  LLOG(INFO) << "\n CUDA Device Info:" << "\n Name:              " << facts.name
             << "\n TotalGlobalMem:    " << (facts.totalGlobalMem >> 20) << "M"
             << "\n SharedMemPerBlock: " << (facts.sharedMemPerBlock >> 10) << "M"
             << "\n MaxGridSize:       " << facts.maxThreadsPerBlock;
}

int firstUsableCudaDevice(int count, const CudaDeviceReader& read) {
  for (int i = 0; i < count; ++i) {
    CudaDeviceFacts facts;
    if (!read(i, facts) || facts.major < 1) continue;
    logCudaDevice(facts);
    return i;
  }
  return -1;
}

}  // namespace cvn

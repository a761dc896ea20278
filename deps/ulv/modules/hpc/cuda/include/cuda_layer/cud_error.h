// The CUDA failure form: "ulv: cuda error <n> :<runtime text> <description>", code -70.
#pragma once

#include <cuda_runtime_api.h>

#include <string>

#include "hpc/ulv_log.h"

namespace ulv {
namespace cud {

std::string CudaErrorString(cudaError_t error);
std::string CacheConfigToString(int config);
aError CudaError(const char* file, int line, cudaError_t error, const char* description);

}  // namespace cud
}  // namespace ulv

#define ULV_CUDA_CHECK(call, description)                                          \
  do {                                                                             \
    cudaError_t ulv_cuda_error_ = (call);                                          \
    if (ulv_cuda_error_ != cudaSuccess)                                            \
      return ::ulv::cud::CudaError(LLOG_FILE, __LINE__, ulv_cuda_error_, description); \
  } while (0)

// The CUDA failure form: "ulv: cuda error <n> :<runtime text> <description>", code -70.
#pragma once

#include <cuda_runtime_api.h>

#include <string>

#include "hpc/ulv_log.h"

namespace ulv {
namespace cud {

// Turns a failed CUDA runtime call into a log entry and an aError. The check macros wrap a call,
// compare its result with cudaSuccess and hand failures to CudaError.
std::string CudaErrorString(cudaError_t error);
std::string CacheConfigToString(int config);
aError CudaError(const char* file, int line, cudaError_t error, const char* description,
                 int severity = llog::kSeverityERROR);

}  // namespace cud
}  // namespace ulv

// On failure this returns from the enclosing function, so that function's return type must accept
// an aError. The call is evaluated once, and the loop form makes the macro a single statement.
#define ULV_CUDA_CHECK_AT(call, description, severity)                                         \
  do {                                                                                         \
    cudaError_t ulv_cuda_error_ = (call);                                                      \
    if (ulv_cuda_error_ != cudaSuccess)                                                        \
      return ::ulv::cud::CudaError(LLOG_FILE, __LINE__, ulv_cuda_error_, description, severity); \
  } while (0)

#define ULV_CUDA_CHECK(call, description) ULV_CUDA_CHECK_AT(call, description, ::llog::kSeverityERROR)

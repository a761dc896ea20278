/*
 * Success returns early; a failure is formatted by CudaFailureText, cleared and logged.
 */
#include "util/handle_error.h"

#include "llog/llog.h"
#include "util/util_cuda.h"

namespace ulv {

void HandleError(cudaError_t status, const char* file, int line) {
  if (status == cudaSuccess) return;
  const std::string text = CudaFailureText(cudaGetErrorString(status), file, line);
  // Called for its side effect: reading the last error resets it.
  cudaGetLastError();
  LLOG(ERROR) << text;
}

}  // namespace ulv

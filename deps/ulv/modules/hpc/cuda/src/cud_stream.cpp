/*
 * Creates, queries and destroys a single CUDA stream. Before Create succeeds the handle is null,
 * which CUDA takes as the default stream, so the queries then describe that one.
 */
#include "cuda_layer/cud_stream.h"

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

CudStream::~CudStream() {
  if (stream != nullptr) cudaStreamDestroy(stream);
}

aError CudStream::Create(int priority, unsigned int flags) {
  cudaStream_t created = nullptr;
  // A negative priority selects the plain creation call, which takes no flags; otherwise both
  // flags and priority are passed on.
  if (priority < 0) {
    ULV_CUDA_CHECK(cudaStreamCreate(&created), "cudaStreamCreate");
  } else {
    ULV_CUDA_CHECK(cudaStreamCreateWithPriority(&created, flags, priority), "cudaStreamCreate");
  }
  stream = created;
  return aError::Ok();
}

// False covers both work still pending and a failed query.
bool CudStream::Query() const { return cudaStreamQuery(stream) == cudaSuccess; }

int CudStream::Priority() const {
  int priority = -1;
  if (cudaStreamGetPriority(stream, &priority) != cudaSuccess) return -1;
  return priority;
}

unsigned int CudStream::Flags() const {
  unsigned int flags = 0;
  if (cudaStreamGetFlags(stream, &flags) != cudaSuccess) return 0;
  return flags;
}

aError CudStream::PriorityRange(int* greatest, int* least) {
  int low = 0, high = 0;
  ULV_CUDA_CHECK(cudaDeviceGetStreamPriorityRange(&low, &high), "cudaDeviceGetStreamPriorityRange");
  *least = low;
  *greatest = high;
  return aError::Ok();
}

}  // namespace cud
}  // namespace ulv

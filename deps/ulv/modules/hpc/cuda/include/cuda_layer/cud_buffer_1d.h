// Linear CUDA buffer in device or page-locked host memory.
#pragma once

#include <cuda_runtime_api.h>

#include <cstdint>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

// Holds one linear block from Create until destruction and fills it from the CPU through Upload.
// The host flag recorded by Create decides which call frees the block, and it makes Upload refuse
// pinned memory, which the CPU can write directly through data. Copying is deleted because two
// objects with the same pointer would both free it.
class CudBuffer1D {
 public:
  CudBuffer1D() = default;
  ~CudBuffer1D() {
    if (data == nullptr) return;
    if (host) {
      cudaFreeHost(data);
    } else {
      cudaFree(data);
    }
  }
  CudBuffer1D(const CudBuffer1D&) = delete;
  CudBuffer1D& operator=(const CudBuffer1D&) = delete;

  aError Create(uint32_t bytes, bool in_host, unsigned int flags) {
    void* memory = nullptr;
    if (in_host) {
      ULV_CUDA_CHECK(cudaHostAlloc(&memory, bytes, flags), "cudaMallocHost");
    } else {
      ULV_CUDA_CHECK(cudaMalloc(&memory, bytes), "cudaMalloc");
    }
    // The fields change only after the allocation succeeded, so a failed Create leaves data, size
    // and host as they were.
    data = memory;
    size = bytes;
    host = in_host;
    return aError::Ok();
  }

  // Copies `size` bytes from `src`.
  aError Upload(const void* src, bool sync, cudaStream_t stream) {
    if (host) return aError(-70, "cuda host memeor needn't upload");
    ULV_FAIL_IF(src == nullptr || data == nullptr, -10, "ulv::cud::CudBuffer1D::Upload");
    if (sync) {
      ULV_CUDA_CHECK(cudaMemcpy(data, src, size, cudaMemcpyHostToDevice), "cudaMemcpy");
    } else {
      ULV_CUDA_CHECK(cudaMemcpyAsync(data, src, size, cudaMemcpyHostToDevice, stream), "cudaMemcpyAsync");
    }
    return aError::Ok();
  }

  void* data = nullptr;
  uint32_t size = 0;
  bool host = false;
};

}  // namespace cud
}  // namespace ulv

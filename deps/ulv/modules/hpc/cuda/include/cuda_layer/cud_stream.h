// Holds one CUDA stream, the launch stream of a back-end's kernels.
#pragma once

#include <cuda_runtime_api.h>

#include "hpc/ulv_common.h"

namespace ulv {
namespace cud {

class CudStream {
 public:
  CudStream() = default;
  ~CudStream();
  CudStream(const CudStream&) = delete;
  CudStream& operator=(const CudStream&) = delete;

  aError Create(int priority, unsigned int flags);
  bool Query() const;
  int Priority() const;
  unsigned int Flags() const;
  static aError PriorityRange(int* greatest, int* least);

  cudaStream_t stream = nullptr;
};

}  // namespace cud
}  // namespace ulv

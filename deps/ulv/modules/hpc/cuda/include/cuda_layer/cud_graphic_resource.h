// An OpenGL texture or buffer registered with CUDA, mapped for kernels.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <cstdint>

#include "hpc/ulv_common.h"

namespace ulv {
namespace cud {

// Keeps one registration of an OpenGL object and tracks whether it is mapped. Register first, then
// map to get an array or a pointer, and unmap when the kernels are done; the destructor unmaps if
// needed and unregisters.
class CudGraphicResource {
 public:
  CudGraphicResource() = default;
  ~CudGraphicResource();
  CudGraphicResource(const CudGraphicResource&) = delete;
  CudGraphicResource& operator=(const CudGraphicResource&) = delete;

  aError RegisterGlTexture(uint32_t name, uint32_t target, uint32_t flags);
  aError RegisterGlBuffer(uint32_t name, uint32_t flags);
  aError MappedArray(cudaArray_t* array);
  aError MappedPoint(void** pointer, size_t* size);
  aError UnmapResource();

 private:
  cudaGraphicsResource_t resource_ = nullptr;
  bool mapped_ = false;
  bool unmapped_is_fine_ = false;
};

}  // namespace cud
}  // namespace ulv

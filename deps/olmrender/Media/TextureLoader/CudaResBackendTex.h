// The plane texture of the CUDA loader: a GL texture registered with CUDA
// under the context that was current at registration. Destruction
// unregisters it, with that context pushed, before the GL texture goes.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstdint>

#include "Media/STex.h"

namespace olmrender {

struct CudaDriverFunctions;
struct CudaRuntimeFunctions;

class CudaResBackendTex : public STex {
 public:
  // The tables are the loader's; they stay bound for the process.
  CudaResBackendTex(uint32_t nativeId, int textureType, cudaGraphicsResource_t resource,
                    CUcontext context, const CudaDriverFunctions* driver,
                    const CudaRuntimeFunctions* runtime);
  ~CudaResBackendTex() override;

  cudaGraphicsResource_t GetResource() const { return resource_; }
  CUcontext GetContext() const { return context_; }

 private:
  cudaGraphicsResource_t resource_;
  CUcontext context_;
  const CudaDriverFunctions* driver_;
  const CudaRuntimeFunctions* runtime_;
};

}  // namespace olmrender

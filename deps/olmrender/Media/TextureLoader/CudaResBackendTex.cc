/*
 * Ties a CUDA registration to the life of its GL texture.
 */
#include "Media/TextureLoader/CudaResBackendTex.h"

#include "Util/cuda_functions.h"

namespace olmrender {

// Passes ownership 0, STex::kOwned, so the base class deletes the texture.
CudaResBackendTex::CudaResBackendTex(uint32_t nativeId, int textureType,
                                     cudaGraphicsResource_t resource, CUcontext context,
                                     const CudaDriverFunctions* driver,
                                     const CudaRuntimeFunctions* runtime)
    : STex(nativeId, textureType, 0),
      resource_(resource),
      context_(context),
      driver_(driver),
      runtime_(runtime) {}

// The body runs before the STex destructor, which puts unregistering ahead of glDeleteTextures.
// With a null resource only the texture is deleted.
CudaResBackendTex::~CudaResBackendTex() {
  if (resource_ == nullptr) return;
  driver_->cuCtxPushCurrent_v2(context_);
  runtime_->cudaGraphicsUnregisterResource(resource_);
  CUcontext popped = nullptr;
  driver_->cuCtxPopCurrent_v2(&popped);
  resource_ = nullptr;
  context_ = nullptr;
}

}  // namespace olmrender

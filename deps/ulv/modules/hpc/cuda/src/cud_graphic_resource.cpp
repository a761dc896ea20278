/*
 * Registers an OpenGL texture or buffer with CUDA and lends its memory to kernels between a map
 * and an unmap. The register methods fill resource_, the two Mapped methods set mapped_, and
 * UnmapResource clears it. The destructor uses both fields to undo whatever is still in place.
 */
#include "cuda_layer/cud_graphic_resource.h"

#include <GL/gl.h>
#include <cuda_gl_interop.h>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

CudGraphicResource::~CudGraphicResource() {
  if (resource_ == nullptr) return;
  // Unmapping comes before unregistering, because the unmap call still needs a registered handle.
  if (mapped_) UnmapResource();
  cudaGraphicsUnregisterResource(resource_);
  cudaError_t error = cudaGetLastError();
  if (error == cudaSuccess) {
    resource_ = nullptr;
  } else {
    CudaError(LLOG_FILE, __LINE__, error, "cudaGraphicsUnregisterResource");
  }
}

// The handle is kept only once the runtime accepted the registration, so a
// refused one leaves nothing for the destructor to unregister.
aError CudGraphicResource::RegisterGlTexture(uint32_t name, uint32_t target, uint32_t flags) {
  cudaGraphicsResource_t registered = nullptr;
  ULV_CUDA_CHECK(cudaGraphicsGLRegisterImage(&registered, name, target, flags), "cudaGraphicsGLRegisterImage");
  resource_ = registered;
  return aError::Ok();
}

aError CudGraphicResource::RegisterGlBuffer(uint32_t name, uint32_t flags) {
  cudaGraphicsResource_t registered = nullptr;
  ULV_CUDA_CHECK(cudaGraphicsGLRegisterBuffer(&registered, name, flags), "cudaGraphicsGLRegisterBuffer");
  resource_ = registered;
  return aError::Ok();
}

aError CudGraphicResource::MappedArray(cudaArray_t* array) {
  ULV_CUDA_CHECK(cudaGraphicsMapResources(1, &resource_, nullptr), "cudaGraphicsMapResources");
  // Set before the array is looked up, so that if the lookup fails, UnmapResource or the
  // destructor still releases the mapping.
  mapped_ = true;
  // The two zeros select array index 0 and mipmap level 0.
  ULV_CUDA_CHECK(cudaGraphicsSubResourceGetMappedArray(array, resource_, 0, 0),
                 "cudaGraphicsSubResourceGetMappedArray");
  return aError::Ok();
}

aError CudGraphicResource::MappedPoint(void** pointer, size_t* size) {
  ULV_CUDA_CHECK(cudaGraphicsMapResources(1, &resource_, nullptr), "cudaGraphicsMapResources");
  mapped_ = true;
  ULV_CUDA_CHECK(cudaGraphicsResourceGetMappedPointer(pointer, size, resource_),
                 "cudaGraphicsResourceGetMappedPointer");
  return aError::Ok();
}

aError CudGraphicResource::UnmapResource() {
  if (resource_ != nullptr && mapped_) {
    cudaGraphicsUnmapResources(1, &resource_, nullptr);
    // Cleared before the result is checked, so a failed unmap is reported once and not tried again
    // by the destructor.
    mapped_ = false;
    ULV_CUDA_CHECK(cudaGetLastError(), "cudaGraphicsUnmapResources");
    return aError::Ok();
  }
  // Reached when there is no resource or it is not mapped. With unmapped_is_fine_ at its initial
  // false, both cases return -11 with an empty text.
  if (unmapped_is_fine_ && resource_ != nullptr) return aError::Ok();
  return aError(-11, std::string());
}

}  // namespace cud
}  // namespace ulv

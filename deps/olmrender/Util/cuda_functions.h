// Tables of the CUDA driver and runtime entry points, bound at run time so
// that the program runs without an NVIDIA driver. Every user holds its own
// pair of table pointers and binds them itself.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <string>

namespace olmrender {

// GL object names and targets of the interop entry, as the GL headers define them.
using CudaGLuint = unsigned int;
using CudaGLenum = unsigned int;

struct CudaDriverFunctions {
  CUresult (*cuInit)(unsigned int flags);
  CUresult (*cuDeviceGetCount)(int* count);
  CUresult (*cuDeviceGet)(CUdevice* device, int ordinal);
  CUresult (*cuDeviceGetName)(char* name, int length, CUdevice device);
  CUresult (*cuDeviceComputeCapability)(int* major, int* minor, CUdevice device);
  CUresult (*cuCtxCreate_v2)(CUcontext* context, unsigned int flags, CUdevice device);
  CUresult (*cuCtxSetLimit)(CUlimit limit, size_t value);
  CUresult (*cuCtxPushCurrent_v2)(CUcontext context);
  CUresult (*cuCtxPopCurrent_v2)(CUcontext* context);
  CUresult (*cuCtxGetCurrent)(CUcontext* context);
  CUresult (*cuCtxSetCurrent)(CUcontext context);
  CUresult (*cuCtxDestroy_v2)(CUcontext context);
  CUresult (*cuCtxGetDevice)(CUdevice* device);
  CUresult (*cuMemAlloc_v2)(CUdeviceptr* pointer, size_t bytes);
  CUresult (*cuMemFree_v2)(CUdeviceptr pointer);
  CUresult (*cuMemcpy2D_v2)(const CUDA_MEMCPY2D* copy);
  CUresult (*cuGetErrorName)(CUresult error, const char** name);
  CUresult (*cuGetErrorString)(CUresult error, const char** text);
  void* library;
};

struct CudaRuntimeFunctions {
  cudaError_t (*cudaGraphicsUnregisterResource)(cudaGraphicsResource_t resource);
  cudaError_t (*cudaGraphicsGLRegisterImage)(cudaGraphicsResource_t* resource, CudaGLuint image,
                                             CudaGLenum target, unsigned int flags);
  cudaError_t (*cudaGraphicsMapResources)(int count, cudaGraphicsResource_t* resources,
                                          cudaStream_t stream);
  cudaError_t (*cudaGraphicsSubResourceGetMappedArray)(cudaArray_t* array,
                                                       cudaGraphicsResource_t resource,
                                                       unsigned int arrayIndex,
                                                       unsigned int mipLevel);
  cudaError_t (*cudaGraphicsResourceGetMappedPointer)(void** pointer, size_t* size,
                                                      cudaGraphicsResource_t resource);
  cudaError_t (*cudaMalloc)(void** pointer, size_t size);
  cudaError_t (*cudaMemcpy2DToArray)(cudaArray_t dst, size_t wOffset, size_t hOffset,
                                     const void* src, size_t spitch, size_t width, size_t height,
                                     cudaMemcpyKind kind);
  cudaError_t (*cudaMemcpy2DFromArray)(void* dst, size_t dpitch, cudaArray_const_t src,
                                       size_t wOffset, size_t hOffset, size_t width,
                                       size_t height, cudaMemcpyKind kind);
  cudaError_t (*cudaGraphicsUnmapResources)(int count, cudaGraphicsResource_t* resources,
                                            cudaStream_t stream);
  cudaError_t (*cudaCreateTextureObject)(cudaTextureObject_t* texture,
                                         const cudaResourceDesc* resource,
                                         const cudaTextureDesc* description,
                                         const cudaResourceViewDesc* view);
  cudaError_t (*cudaDestroyTextureObject)(cudaTextureObject_t texture);
  cudaError_t (*cudaGetDeviceProperties)(cudaDeviceProp* properties, int device);
  cudaError_t (*cudaMemGetInfo)(size_t* free, size_t* total);
  void* library;
};

// Binds every entry of the table through `functions` (a table it held before
// is freed first). 0 when all were found; otherwise "Cannot load <name>" on
// stderr for the library or the first missing entry, the pointer null, -1.
int LoadCudaDriverFunctions(CudaDriverFunctions** functions);
int LoadCudaRuntimeFunctions(CudaRuntimeFunctions** functions);

// Closes the table's library, frees the table and nulls the pointer.
void FreeCudaFunctions(CudaDriverFunctions** functions);
void FreeCudaFunctions(CudaRuntimeFunctions** functions);

// The libraries the tables are bound from: "libcuda.so.1" and "libcudart.so".
const std::string& CudaDriverLibraryName();
const std::string& CudaRuntimeLibraryName();
// Tests bind fake libraries; set before the first binding.
void SetCudaLibraryNamesForTesting(const std::string& driver, const std::string& runtime);

}  // namespace olmrender

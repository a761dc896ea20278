#include "cuda_runtime_stand_in.h"

#include <cuda_runtime_api.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "hdr_cuda_kernels.h"

namespace cuda_stand_in {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<HdrLaunch> g_hdr_launches;
bool g_hold_next = false;
bool g_held = false;
uint64_t g_next_object = 1;

// Opaque handles the runtime hands out: each a small block of its own.
template <typename Handle>
Handle NewHandle() {
  return reinterpret_cast<Handle>(std::malloc(1));
}

}  // namespace

std::vector<HdrLaunch> HdrLaunches() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hdr_launches;
}

void HoldNextStreamWait() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hold_next = true;
}

void WaitUntilHeld() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_changed.wait(lock, [] { return g_held; });
}

void Release() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_held = false;
  g_changed.notify_all();
}

}  // namespace cuda_stand_in

using cuda_stand_in::g_changed;
using cuda_stand_in::g_held;
using cuda_stand_in::g_hold_next;
using cuda_stand_in::g_mutex;

// The runtime calls of the back-end's set-up, worker and release.
cudaError_t cudaGetDevice(int* device) {
  *device = 0;
  return cudaSuccess;
}
cudaError_t cudaSetDevice(int) { return cudaSuccess; }
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int) {
  *value = attr == cudaDevAttrWarpSize ? 32 : 0;
  return cudaSuccess;
}
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void*) {
  *attributes = cudaFuncAttributes{};
  attributes->maxThreadsPerBlock = 1024;
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  *stream = cuda_stand_in::NewHandle<cudaStream_t>();
  return cudaSuccess;
}
cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  std::free(stream);
  return cudaSuccess;
}
cudaError_t cudaStreamSynchronize(cudaStream_t) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_hold_next) {
    g_hold_next = false;
    g_held = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return !g_held; });
  }
  return cudaSuccess;
}

cudaError_t cudaMallocPitch(void** memory, size_t* pitch, size_t width, size_t height) {
  *pitch = width;
  *memory = std::calloc(width * height, 1);
  return cudaSuccess;
}
cudaError_t cudaFree(void* memory) {
  std::free(memory);
  return cudaSuccess;
}
cudaError_t cudaHostAlloc(void** memory, size_t size, unsigned int) {
  *memory = std::calloc(size, 1);
  return cudaSuccess;
}
cudaError_t cudaFreeHost(void* memory) {
  std::free(memory);
  return cudaSuccess;
}
cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc*, size_t, size_t, unsigned int) {
  *array = cuda_stand_in::NewHandle<cudaArray_t>();
  return cudaSuccess;
}
cudaError_t cudaFreeArray(cudaArray_t array) {
  std::free(array);
  return cudaSuccess;
}
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* object, const cudaResourceDesc*, const cudaTextureDesc*,
                                    const cudaResourceViewDesc*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *object = cuda_stand_in::g_next_object++;
  return cudaSuccess;
}
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t) { return cudaSuccess; }
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* object, const cudaResourceDesc*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *object = cuda_stand_in::g_next_object++;
  return cudaSuccess;
}
cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t) { return cudaSuccess; }

cudaError_t cudaMemcpy2DAsync(void*, size_t, const void*, size_t, size_t, size_t, cudaMemcpyKind, cudaStream_t) {
  return cudaSuccess;
}
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t, size_t, size_t, const void*, size_t, size_t, size_t,
                                     cudaMemcpyKind, cudaStream_t) {
  return cudaSuccess;
}
cudaError_t cudaMemcpy2DFromArrayAsync(void*, size_t, cudaArray_const_t, size_t, size_t, size_t, size_t,
                                       cudaMemcpyKind, cudaStream_t) {
  return cudaSuccess;
}

// The kernels' entry points and launchers.
namespace ulv {
namespace hdr_cuda {

namespace {
const char kKernelHdr = 0;
const char kKernelHdrToSurface = 0;
}  // namespace

const void* KernelHdrFunction() { return &kKernelHdr; }
const void* KernelHdrToSurfaceFunction() { return &kKernelHdrToSurface; }

cudaError_t LaunchKernelHdr(dim3, dim3, cudaStream_t, const uint8_t*, uint64_t, uint64_t, uint8_t*, float,
                            int32_t pitch, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(g_mutex);
  cuda_stand_in::g_hdr_launches.push_back({width, height, pitch});
  return cudaSuccess;
}
cudaError_t LaunchKernelHdrToSurface(dim3, dim3, cudaStream_t, uint64_t, uint64_t, uint64_t, uint64_t, float,
                                     int32_t, int32_t, int32_t, int32_t, int32_t) {
  return cudaSuccess;
}
cudaError_t LaunchKernelScaleArea(dim3, dim3, cudaStream_t, uint64_t, uint64_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t) {
  return cudaSuccess;
}
cudaError_t LaunchKernelBgrToGrayWithSkin(dim3, dim3, cudaStream_t, uint64_t, uint64_t, uint64_t, int32_t,
                                          int32_t, int32_t, int32_t) {
  return cudaSuccess;
}

}  // namespace hdr_cuda
}  // namespace ulv

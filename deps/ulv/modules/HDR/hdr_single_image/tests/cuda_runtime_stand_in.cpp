/*
 * Imitates the CUDA runtime and the HDR kernel launchers with bookkeeping over process-wide maps,
 * all under one mutex. An object number leads to an array and an array leads to a picture number;
 * uploads, registrations and launches set that number, and later launches and downloads read it
 * through the same links. Tests steer it from their own thread: they arm a failure or a held
 * stream wait, let the worker run into it, then read the recorded launches. Arming has to come
 * before the call it should hit, because the first matching call uses it up. Nothing here empties
 * the launch lists, so they grow for the life of the process.
 */
#include "cuda_runtime_stand_in.h"

#include <GL/gl.h>
#include <cuda_gl_interop.h>
#include <cuda_runtime_api.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "hdr_cuda_kernels.h"

namespace cuda_stand_in {

namespace {

// Guards all the state below. It is not recursive, so PictureOf and SetPicture rely on their
// caller's lock; locking again inside them would deadlock.
std::mutex g_mutex;
// Carries both signals, "a wait is now held" and "the hold is over", so each waiter tests g_held
// again after waking.
std::condition_variable g_changed;
std::vector<HdrLaunch> g_hdr_launches;
// The request and the blocked state are separate flags: with one flag, WaitUntilHeld could return
// before the worker had reached its wait.
bool g_hold_next = false;
bool g_held = false;
// Textures and surfaces draw from this one counter, so their numbers never collide in
// g_object_arrays, and 0 is not handed out.
uint64_t g_next_object = 1;
std::vector<SurfaceLaunch> g_surface_launches;
uint32_t g_refused_registration = 0;  // no OpenGL texture is named 0
bool g_fail_scale_area = false;
bool g_fail_buffer_copy = false;
// The picture number each array holds, the array under each texture or
// surface object, and the array each registered OpenGL texture maps to.
std::map<const void*, int> g_pictures;
std::map<uint64_t, const void*> g_object_arrays;
std::map<const void*, cudaArray_t> g_resource_arrays;

// With g_mutex held.
int PictureOf(uint64_t object) {
  // Two lookups, object to array and array to picture. A miss in either gives 0, which reads the
  // same as a picture whose number is 0.
  const auto array = g_object_arrays.find(object);
  if (array == g_object_arrays.end()) return 0;
  const auto picture = g_pictures.find(array->second);
  return picture == g_pictures.end() ? 0 : picture->second;
}
// The number is stored on the array, not on the object, so other objects over the same array see
// the change. An unknown object is ignored.
void SetPicture(uint64_t object, int picture) {
  const auto array = g_object_arrays.find(object);
  if (array != g_object_arrays.end()) g_pictures[array->second] = picture;
}

// Opaque handles the runtime hands out: each a small block of its own.
template <typename Handle>
Handle NewHandle() {
  // Only the address matters: it is distinct while the block lives, which makes it usable as a map
  // key, and the matching destroy call can pass it to std::free.
  return reinterpret_cast<Handle>(std::malloc(1));
}

}  // namespace

std::vector<HdrLaunch> HdrLaunches() {
  // The list is copied under the lock, so a test can walk its copy while the worker appends to the
  // original.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hdr_launches;
}

std::vector<SurfaceLaunch> SurfaceLaunches() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_surface_launches;
}

void FailNextRegistrationOf(uint32_t gl_texture) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // There is one slot: naming a second texture before the first is registered replaces the first.
  g_refused_registration = gl_texture;
}

void FailNextScaleArea() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fail_scale_area = true;
}

void FailNextBufferCopy() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fail_buffer_copy = true;
}

void HoldNextStreamWait() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hold_next = true;
}

void WaitUntilHeld() {
  std::unique_lock<std::mutex> lock(g_mutex);
  // Returns at once if the wait is already blocked. Without an earlier HoldNextStreamWait and a
  // stream wait that reaches it, this blocks for good.
  g_changed.wait(lock, [] { return g_held; });
}

void Release() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Ends a wait that is already blocked. A hold that is armed but not yet reached stays armed, so
  // call WaitUntilHeld first.
  g_held = false;
  g_changed.notify_all();
}

}  // namespace cuda_stand_in

using cuda_stand_in::g_changed;
using cuda_stand_in::g_held;
using cuda_stand_in::g_hold_next;
using cuda_stand_in::g_mutex;
using cuda_stand_in::g_object_arrays;
using cuda_stand_in::g_pictures;
using cuda_stand_in::g_resource_arrays;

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
    // Disarmed before blocking, so that stream waits made meanwhile or afterwards pass straight
    // through.
    g_hold_next = false;
    g_held = true;
    g_changed.notify_all();
    // Waiting gives up g_mutex, which lets Release and the runtime calls of other threads go on
    // while this one is blocked.
    g_changed.wait(lock, [] { return !g_held; });
  }
  return cudaSuccess;
}

// Rows are packed without padding: a width of 1920 bytes gives a pitch of 1920, and 1080 such rows
// take 2,073,600 zeroed bytes.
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
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The entry goes before the handle is freed, because a later allocation may get the same
    // address and would otherwise start with this array's number.
    g_pictures.erase(array);
  }
  std::free(array);
  return cudaSuccess;
}
// The stand-in's arrays report no size.
cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t) {
  *desc = cudaChannelFormatDesc{};
  *extent = cudaExtent{};
  *flags = 0;
  return cudaSuccess;
}
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* object, const cudaResourceDesc* resource,
                                    const cudaTextureDesc*, const cudaResourceViewDesc*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *object = cuda_stand_in::g_next_object++;
  // Reads the array member of the descriptor, so the resource must describe an array. The object
  // refers to the array without owning it.
  g_object_arrays[*object] = resource->res.array.array;
  return cudaSuccess;
}
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_object_arrays.erase(object);
  return cudaSuccess;
}
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* object, const cudaResourceDesc* resource) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *object = cuda_stand_in::g_next_object++;
  // A surface and a texture over one array lead to the same picture, so what one launch writes
  // through a surface a later one reads through a texture.
  g_object_arrays[*object] = resource->res.array.array;
  return cudaSuccess;
}
cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_object_arrays.erase(object);
  return cudaSuccess;
}
cudaError_t cudaGetLastError() { return cudaSuccess; }

cudaError_t cudaMemcpy2DAsync(void*, size_t, const void*, size_t, size_t, size_t, cudaMemcpyKind, cudaStream_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (cuda_stand_in::g_fail_buffer_copy) {
    cuda_stand_in::g_fail_buffer_copy = false;
    return cudaErrorInvalidValue;
  }
  return cudaSuccess;
}
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t, size_t, const void* src, size_t, size_t, size_t,
                                     cudaMemcpyKind, cudaStream_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Reads a single byte of the host image, so src must point to at least one, and an uploaded
  // picture lies between 0 and 255.
  g_pictures[dst] = *static_cast<const uint8_t*>(src);
  return cudaSuccess;
}
cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t pitch, cudaArray_const_t src, size_t, size_t, size_t width,
                                       size_t height, cudaMemcpyKind, cudaStream_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto picture = g_pictures.find(src);
  const int value = picture == g_pictures.end() ? 0 : picture->second;
  // memset keeps the low byte, so a picture numbered 300 downloads as 44. Bytes between width and
  // pitch are left alone.
  for (size_t row = 0; row < height; ++row) std::memset(static_cast<uint8_t*>(dst) + row * pitch, value, width);
  return cudaSuccess;
}

// OpenGL sharing: one device for the context; each registration maps to an
// array of its own that holds the texture's name.
cudaError_t cudaGLGetDevices(unsigned int* count, int* devices, unsigned int capacity, cudaGLDeviceList) {
  *count = 1;
  if (capacity > 0) devices[0] = 0;
  return cudaSuccess;
}
cudaError_t cudaGraphicsGLRegisterImage(cudaGraphicsResource** resource, GLuint image, GLenum, unsigned int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Refusal comes before any handle is made, so *resource stays unwritten and there is nothing to
  // unregister.
  if (image == cuda_stand_in::g_refused_registration) {
    cuda_stand_in::g_refused_registration = 0;
    return cudaErrorInvalidValue;
  }
  *resource = cuda_stand_in::NewHandle<cudaGraphicsResource_t>();
  const cudaArray_t array = cuda_stand_in::NewHandle<cudaArray_t>();
  g_resource_arrays[*resource] = array;
  g_pictures[array] = static_cast<int>(image);
  return cudaSuccess;
}
cudaError_t cudaGraphicsUnregisterResource(cudaGraphicsResource_t resource) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto found = g_resource_arrays.find(resource);
  if (found != g_resource_arrays.end()) {
    // The array belongs to the registration and goes with it. The iterator is erased last because
    // both lines before the erase still read through it.
    g_pictures.erase(found->second);
    std::free(found->second);
    g_resource_arrays.erase(found);
  }
  std::free(resource);
  return cudaSuccess;
}
cudaError_t cudaGraphicsMapResources(int, cudaGraphicsResource_t*, cudaStream_t) { return cudaSuccess; }
cudaError_t cudaGraphicsUnmapResources(int, cudaGraphicsResource_t*, cudaStream_t) { return cudaSuccess; }
cudaError_t cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array, cudaGraphicsResource_t resource, unsigned int,
                                                  unsigned int) {
  // Each mapping of a registration yields the same array, so a number written in one mapping is
  // still there in the next. An unknown resource yields a null array.
  std::lock_guard<std::mutex> lock(g_mutex);
  *array = g_resource_arrays[resource];
  return cudaSuccess;
}

// The kernels' entry points and launchers.
namespace ulv {
namespace hdr_cuda {

namespace {
// Only the addresses of these two count: distinct objects have distinct addresses, so the two
// kernels can be told apart although the values are equal.
const char kKernelHdr = 0;
const char kKernelHdrToSurface = 0;
}  // namespace

const void* KernelHdrFunction() { return &kKernelHdr; }
const void* KernelHdrToSurfaceFunction() { return &kKernelHdrToSurface; }

cudaError_t LaunchKernelHdr(dim3, dim3, cudaStream_t, const uint8_t*, uint64_t grey, uint64_t, uint8_t*, float,
                            int32_t pitch, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The record's order is width, height, pitch, while the launcher receives pitch first.
  cuda_stand_in::g_hdr_launches.push_back({width, height, pitch, cuda_stand_in::PictureOf(grey)});
  return cudaSuccess;
}
cudaError_t LaunchKernelHdrToSurface(dim3, dim3, cudaStream_t, uint64_t src, uint64_t grey, uint64_t, uint64_t dst,
                                     float, int32_t, int32_t, int32_t, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int source = cuda_stand_in::PictureOf(src);
  // Both numbers are read before dst is written, so the record shows what the launch saw even if
  // dst shares an array with an input.
  cuda_stand_in::g_surface_launches.push_back({source, cuda_stand_in::PictureOf(grey)});
  cuda_stand_in::SetPicture(dst, source);
  return cudaSuccess;
}
cudaError_t LaunchKernelScaleArea(dim3, dim3, cudaStream_t, uint64_t src, uint64_t dst, int32_t, int32_t, int32_t,
                                  int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Tested before the picture moves, so after a failure dst still holds its earlier number; the
  // following launch succeeds.
  if (cuda_stand_in::g_fail_scale_area) {
    cuda_stand_in::g_fail_scale_area = false;
    return cudaErrorLaunchFailure;
  }
  cuda_stand_in::SetPicture(dst, cuda_stand_in::PictureOf(src));
  return cudaSuccess;
}
cudaError_t LaunchKernelBgrToGrayWithSkin(dim3, dim3, cudaStream_t, uint64_t src, uint64_t, uint64_t grey, int32_t,
                                          int32_t, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  cuda_stand_in::SetPicture(grey, cuda_stand_in::PictureOf(src));
  return cudaSuccess;
}

}  // namespace hdr_cuda
}  // namespace ulv

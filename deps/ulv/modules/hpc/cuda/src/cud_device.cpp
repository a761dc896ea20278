/*
 * Selects the CUDA device for the calling thread and logs what the devices offer. The first
 * ChooseDevice call lists the devices, rates them by compute capability and stores the best index
 * in g_default_device under g_device_mutex; later calls reuse that index. It then compares the
 * target with the thread's current device and calls cudaSetDevice only when they differ. The small
 * query functions turn a failing CUDA call into -1 or 0, while ChooseDevice reports failures as an
 * aError.
 */
#include "cuda_layer/cud_device.h"

#include <cuda_runtime_api.h>

#include <mutex>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

namespace {

std::mutex g_device_mutex;
// -1 means not yet determined. ChooseDevice replaces it once, and the value then stays for the
// life of the process.
int g_default_device = -1;

// Serves the functions that have no aError to return: the failure is logged at error severity and
// the status is dropped.
void LogCudaError(cudaError_t error, const char* description) {
  CudaError(LLOG_FILE, __LINE__, error, description);
}

// A failed query yields 0, so one attribute the runtime does not know cannot cut the listing
// short.
int Attribute(cudaDeviceAttr attr, int device) {
  int value = 0;
  if (cudaDeviceGetAttribute(&value, attr, device) != cudaSuccess) value = 0;
  return value;
}

}  // namespace

int CudDevice::PickDefault(const std::vector<float>& capabilities) {
  int best_index = 0;
  float best = 0.0f;
  for (size_t i = 0; i < capabilities.size(); ++i) {
    // The strict comparison keeps the lower index on ties: {7.5, 8.6, 8.6} gives 1. An empty list,
    // or one with only zeros, gives 0.
    if (capabilities[i] > best) {
      best = capabilities[i];
      best_index = static_cast<int>(i);
    }
  }
  return best_index;
}

// A negative index asks for the default device; zero or above names a device directly. The choice
// applies to the calling thread, as cudaSetDevice does, so each thread that launches work makes
// its own call.
aError CudDevice::ChooseDevice(int index) {
  {
    std::lock_guard<std::mutex> lock(g_device_mutex);
    if (g_default_device == -1) {
      // Runs while the mutex is held, so ShowDeviceInfo must not take g_device_mutex itself: a
      // std::mutex cannot be locked twice by one thread.
      ShowDeviceInfo();
      int count = 0;
      if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
      std::vector<float> capabilities;
      for (int i = 0; i < count; ++i) {
        cudaDeviceProp prop{};
        if (cudaGetDeviceProperties(&prop, i) != cudaSuccess) {
          // The placeholder keeps list positions equal to device indices. Skipping the entry would
          // shift later devices down and make PickDefault return the wrong index.
          capabilities.push_back(0.0f);
          continue;
        }
        capabilities.push_back(static_cast<float>(prop.major) + static_cast<float>(prop.minor) / 10.0f);
      }
      g_default_device = PickDefault(capabilities);
    }
  }
  // The default can be read outside the lock because each caller has just passed through it, and
  // the value no longer changes once set.
  const int target = index >= 0 ? index : g_default_device;
  // CurrentDevice gives -1 on failure, which never equals a target, so a failed query goes on to
  // the count check below.
  if (CurrentDevice() == target) return aError::Ok();
  const int count = DeviceCount();
  if (count <= 0) {
    LLOG(ERROR) << "ulv: cuda device count:" << count;
    return aError(-70, "no cuda device");
  }
  // Tests index rather than target, since the default was picked from the enumerated devices. With
  // two devices, index 2 is refused.
  if (index >= count) {
    LLOG(ERROR) << "ulv: device count:" << count << " < choose dev:" << index;
    return aError(-70, "choose not exist device");
  }
  ULV_CUDA_CHECK(cudaSetDevice(target), "cudaSetDevice fail");
  cudaDeviceProp prop{};
  ULV_CUDA_CHECK(cudaGetDeviceProperties(&prop, target), "cudaGetDeviceProperties fail");
  cudaFuncCache config = cudaFuncCachePreferNone;
  // The result is only logged; if the query fails, config normally keeps the value it was
  // initialised with.
  cudaDeviceGetCacheConfig(&config);
  LLOG(INFO) << "choose device:" << target << " compute capability:"
             << static_cast<float>(prop.major) + static_cast<float>(prop.minor) / 10.0f
             << " cache config:" << CacheConfigToString(static_cast<int>(config));
  return aError::Ok();
}

int CudDevice::CurrentDevice() {
  int device = -1;
  if (cudaGetDevice(&device) != cudaSuccess) return -1;
  return device;
}

int CudDevice::DeviceCount() {
  int count = -1;
  if (cudaGetDeviceCount(&count) != cudaSuccess) return -1;
  return count;
}

void CudDevice::ResetDevice() {
  cudaError_t error = cudaDeviceReset();
  if (error != cudaSuccess) LogCudaError(error, "cudaDeviceReset fail");
}

float CudDevice::ComputeCapability() {
  const int device = CurrentDevice();
  if (device < 0) {
    LLOG(ERROR) << "ulv: cudaGetDevice error";
    return 0.0f;
  }
  cudaDeviceProp prop{};
  cudaError_t error = cudaGetDeviceProperties(&prop, device);
  if (error != cudaSuccess) {
    LogCudaError(error, "cudaGetDeviceProperties fail");
    return 0.0f;
  }
  return static_cast<float>(prop.minor) / 10.0f + static_cast<float>(prop.major);
}

// A failed version, count or property query logs the error and ends the listing, whereas failed
// limits and attributes are printed as 0.
void CudDevice::ShowDeviceInfo() {
  int runtime = 0, driver = 0;
  cudaError_t error = cudaRuntimeGetVersion(&runtime);
  if (error != cudaSuccess) return LogCudaError(error, "cudaRuntimeGetVersion fail");
  error = cudaDriverGetVersion(&driver);
  if (error != cudaSuccess) return LogCudaError(error, "cudaDriverGetVersion fail");
  // CUDA packs versions as major * 1000 + minor * 10, so 12040 prints as 12.4.
  LLOG(INFO) << "driver version:" << driver / 1000 << "." << (driver % 1000) / 10
             << " runtime version:" << runtime / 1000 << "." << (runtime % 1000) / 10;
  size_t stack = 0, heap = 0;
  if (cudaDeviceGetLimit(&stack, cudaLimitStackSize) != cudaSuccess) stack = 0;
  if (cudaDeviceGetLimit(&heap, cudaLimitMallocHeapSize) != cudaSuccess) heap = 0;
  int count = 0;
  error = cudaGetDeviceCount(&count);
  if (error != cudaSuccess) return LogCudaError(error, "cudaGetDeviceCount fail");
  LLOG(INFO) << "cuda device count:" << count << " stack size:" << stack / 1024
             << "K heap size:" << heap / 1024 << "K";
  for (int i = 0; i < count; ++i) {
    cudaDeviceProp p{};
    error = cudaGetDeviceProperties(&p, i);
    if (error != cudaSuccess) return LogCudaError(error, "cudaGetDeviceProperties fail");
    // Clock rates and the compute mode are attributes in current runtimes.
    LLOG(INFO) << "device:" << i << " name:" << p.name << " ComputeCapability:" << p.major << "." << p.minor;
    LLOG(INFO) << "warpSize:" << Attribute(cudaDevAttrWarpSize, i)
               << " clockRate:" << Attribute(cudaDevAttrClockRate, i)
               << " concurrentKernels:" << p.concurrentKernels
               << "  computeMode:" << Attribute(cudaDevAttrComputeMode, i)
               << " asyncEngineCount:" << p.asyncEngineCount
               << " overlap:" << Attribute(cudaDevAttrGpuOverlap, i);
    LLOG(INFO) << "totalGlobalMem:" << static_cast<uint64_t>(p.totalGlobalMem) / (1u << 20) << "M"
               << " totalConstMem:" << static_cast<uint64_t>(p.totalConstMem) / 1024 << "K"
               << " sharedMemPerBlock:" << static_cast<uint64_t>(p.sharedMemPerBlock) / 1024 << "K"
               << " L2CacheSize:" << p.l2CacheSize / 1024 << "K";
    LLOG(INFO) << "globalL1CacheSupported:" << p.globalL1CacheSupported
               << " localL1CacheSupported:" << p.localL1CacheSupported
               << " canMapHostMemory:" << p.canMapHostMemory
               << " supportManagedMemory:" << Attribute(cudaDevAttrManagedMemory, i)
               << " managedMemAccessFromHost:" << 0
               << " memoryClockRate:" << Attribute(cudaDevAttrMemoryClockRate, i);
    LLOG(INFO) << "maxGridSize:" << Attribute(cudaDevAttrMaxGridDimX, i) << " "
               << Attribute(cudaDevAttrMaxGridDimY, i) << " " << Attribute(cudaDevAttrMaxGridDimZ, i)
               << " maxBlockSie:" << Attribute(cudaDevAttrMaxBlockDimX, i) << " "
               << Attribute(cudaDevAttrMaxBlockDimY, i) << " " << Attribute(cudaDevAttrMaxBlockDimZ, i)
               << " maxThreadsPerBlock:" << p.maxThreadsPerBlock;
    LLOG(INFO) << "MaxTexture2DWidth:" << Attribute(cudaDevAttrMaxTexture2DWidth, i)
               << " MaxTexture2DHeight:" << Attribute(cudaDevAttrMaxTexture2DHeight, i)
               << " MaxSurface2DWidth:" << Attribute(cudaDevAttrMaxSurface2DWidth, i)
               << " MaxSurface2DHeight:" << Attribute(cudaDevAttrMaxSurface2DHeight, i);
  }
}

}  // namespace cud
}  // namespace ulv

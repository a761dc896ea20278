/*
 * Binds the CUDA libraries on first need and makes or destroys a context through the bound driver
 * table. Creation must succeed before destruction, which uses that table unchecked.
 */
#include "render/cuda/cuda_driver_context.h"

#include <mutex>

#include "render/cuda/cuda_tables.h"
#include "llog/llog.h"

namespace repair {

namespace {

// Bound once both tables loaded; never unloaded while the process runs.
std::mutex g_bindMutex;
bool g_bound = false;
CudaDriverTable* g_driver = nullptr;
CudaRuntimeTable* g_runtime = nullptr;

bool Bind() {
  std::lock_guard<std::mutex> lock(g_bindMutex);
  if (g_bound) return true;
  const int driver = LoadCudaDriverTable(&g_driver);
  LLOG(INFO) << "Load CUDA result: " << driver;
  const int runtime = LoadCudaRuntimeTable(&g_runtime);
  LLOG(INFO) << "Load CUDA runtime result: " << runtime;
  // One table is no use without the other, so both are released. The bound flag stays false, and
  // the next call tries again.
  if (driver != 0 || runtime != 0) {
    FreeCudaDriverTable(&g_driver);
    FreeCudaRuntimeTable(&g_runtime);
    return false;
  }
  g_bound = true;
  return true;
}

}  // namespace

void* CreateCudaDriverContext() {
  if (!Bind()) return nullptr;
  if (g_driver->cuInit(0) != CUDA_SUCCESS) {
    LLOG(ERROR) << "Could not initialize the CUDA driver API";
    return nullptr;
  }
  CUdevice device = 0;
  if (g_driver->cuDeviceGet(&device, 0) != CUDA_SUCCESS) {
    LLOG(ERROR) << "Could not get the device number";
    return nullptr;
  }
  CUcontext context = nullptr;
  // With this flag, a thread that waits for the GPU sleeps instead of spinning.
  const CUresult result = g_driver->cuCtxCreate_v2(&context, CU_CTX_SCHED_BLOCKING_SYNC, device);
  if (result != CUDA_SUCCESS) {
    LLOG(ERROR) << "create CUDA context failed: " << result;
    return nullptr;
  }
  // Creation leaves the context current on the calling thread; popping it makes it floating.
  CUcontext popped = nullptr;
  g_driver->cuCtxPopCurrent_v2(&popped);
  return context;
}

void DestroyCudaDriverContext(void* context) {
  g_driver->cuCtxDestroy_v2(static_cast<CUcontext>(context));
}

}  // namespace repair

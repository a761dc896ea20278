#include "render/cuda/cuda_context.h"

#include <mutex>

#include "Util/cuda_functions.h"
#include "av_toolbox/hwaccel_util.h"
#include "llog/llog.h"

namespace repair {

namespace {

// Bound once both tables loaded; never unloaded while the process runs.
std::mutex g_bindMutex;
bool g_bound = false;
olmrender::CudaDriverFunctions* g_driver = nullptr;
olmrender::CudaRuntimeFunctions* g_runtime = nullptr;

bool Bind() {
  std::lock_guard<std::mutex> lock(g_bindMutex);
  if (g_bound) return true;
  const int driver = olmrender::LoadCudaDriverFunctions(&g_driver);
  LLOG(INFO) << "Load CUDA result: " << driver;
  const int runtime = olmrender::LoadCudaRuntimeFunctions(&g_runtime);
  LLOG(INFO) << "Load CUDA runtime result: " << runtime;
  if (driver != 0 || runtime != 0) {
    olmrender::FreeCudaFunctions(&g_driver);
    olmrender::FreeCudaFunctions(&g_runtime);
    return false;
  }
  g_bound = true;
  return true;
}

}  // namespace

std::shared_ptr<CudaContext> CudaContext::Get() {
  static std::shared_ptr<CudaContext> instance = std::make_shared<CudaContext>();
  return instance;
}

CudaContext::CudaContext() {
  if (!cvn::DeviceInfoManager::Get().HasNvidiaGpu()) {
    LLOG(WARNING) << "No compatible CUDA device.";
    return;
  }
  if (!Bind()) return;
  CreateContext();
}

CudaContext::~CudaContext() {
  if (context_ == nullptr) return;
  g_driver->cuCtxDestroy_v2(static_cast<CUcontext>(context_));
  context_ = nullptr;
}

void CudaContext::CreateContext() {
  if (g_driver == nullptr || g_runtime == nullptr) return;
  if (g_driver->cuInit(0) != CUDA_SUCCESS) {
    LLOG(ERROR) << "Could not initialize the CUDA driver API";
    return;
  }
  CUdevice device = 0;
  if (g_driver->cuDeviceGet(&device, 0) != CUDA_SUCCESS) {
    LLOG(ERROR) << "Could not get the device number";
    return;
  }
  CUcontext context = nullptr;
  const CUresult result = g_driver->cuCtxCreate_v2(&context, CU_CTX_SCHED_BLOCKING_SYNC, device);
  if (result != CUDA_SUCCESS) {
    LLOG(ERROR) << "create CUDA context failed: " << result;
    return;
  }
  context_ = context;
  CUcontext popped = nullptr;
  g_driver->cuCtxPopCurrent_v2(&popped);
  created_ = true;
}

}  // namespace repair

/*
 * Makes the CUDA driver calls through two function tables shared by the whole process and bound at
 * most once, on first use by whichever method needs them. SureInitCuda must run before
 * CreateCudaContext, which binds the tables but leaves cuInit to it, and the driver refuses device
 * calls before cuInit. Pushing, popping and querying act on the calling thread's own context
 * stack. GetFrameCudaContext needs no table, as it reads FFmpeg's structures directly.
 */
#include "cuda_util.h"

#include <mutex>

#include "av_toolbox/hwaccel_util.h"
#include "cuda_functions.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
}

namespace olmrender {
namespace {

constexpr int kDeviceOrdinal = 0;

CudaDriverFunctions* g_driver = nullptr;
CudaRuntimeFunctions* g_runtime = nullptr;
std::once_flag g_tablesOnce;
std::once_flag g_initOnce;

// CudaUtil's own tables, bound once; a table that fails stays null.
void LoadCudaTables() {
  // Threads arriving during the first binding wait here, so none sees a half-bound table. A failed
  // binding is not tried again.
  std::call_once(g_tablesOnce, [] {
    LoadCudaDriverFunctions(&g_driver);
    LoadCudaRuntimeFunctions(&g_runtime);
  });
}

void InitDriver() {
  const CUresult init = g_driver->cuInit(0);
  if (init != CUDA_SUCCESS) {
    LLOG(ERROR) << "cuInit error: 0x" << std::hex << init;
    return;
  }
  CUdevice device = 0;
  const CUresult get = g_driver->cuDeviceGet(&device, kDeviceOrdinal);
  if (get != CUDA_SUCCESS) LLOG(ERROR) << "cuDeviceGet error: 0x" << std::hex << get;
}

}  // namespace

void CudaUtil::SureInitCuda() {
  if (!cvn::DeviceInfoManager::Get().HasNvidiaGpu()) {
    LLOG(INFO) << "current has no nvidia graphic cards, skip cuda init";
    return;
  }
  LoadCudaTables();
  // Runs at most once even when cuInit fails, so a later call does not retry it.
  if (g_driver != nullptr) std::call_once(g_initOnce, InitDriver);
}

bool CudaUtil::IsCudaAvailable() {
  LoadCudaTables();
  return g_driver != nullptr && g_runtime != nullptr;
}

CUcontext CudaUtil::CreateCudaContext() {
  LoadCudaTables();
  if (g_driver == nullptr) return nullptr;
  CUdevice device = 0;
  const CUresult get = g_driver->cuDeviceGet(&device, kDeviceOrdinal);
  if (get != CUDA_SUCCESS) {
    LLOG(ERROR) << "can't create cuda context, as device get met error: 0x" << std::hex << get;
    return nullptr;
  }
  CUcontext context = nullptr;
  const CUresult created = g_driver->cuCtxCreate_v2(&context, CU_CTX_SCHED_BLOCKING_SYNC, device);
  if (created != CUDA_SUCCESS) {
    LLOG(ERROR) << "create cuda context met error: 0x" << std::hex << created;
    return nullptr;
  }
  // cuCtxCreate leaves the new context current on this thread; popping it restores the one that
  // was current before.
  CUcontext popped = nullptr;
  g_driver->cuCtxPopCurrent_v2(&popped);
  return context;
}

bool CudaUtil::PushCudaContext(CUcontext context) {
  LoadCudaTables();
  if (g_driver == nullptr) return false;
  g_driver->cuCtxPushCurrent_v2(context);
  return true;
}

bool CudaUtil::PopCudaContext() {
  LoadCudaTables();
  if (g_driver != nullptr) {
    CUcontext popped = nullptr;
    g_driver->cuCtxPopCurrent_v2(&popped);
  }
  return false;
}

CUcontext CudaUtil::GetCurrentCudaContext() {
  LoadCudaTables();
  if (g_driver == nullptr) return nullptr;
  CUcontext context = nullptr;
  g_driver->cuCtxGetCurrent(&context);
  return context;
}

CUcontext CudaUtil::GetFrameCudaContext(const AVFrame* frame) {
  // The format test also justifies the cast below: only a CUDA device context has an
  // AVCUDADeviceContext as its hwctx. The context returned still belongs to that device context.
  if (frame == nullptr || frame->format != AV_PIX_FMT_CUDA || frame->hw_frames_ctx == nullptr) {
    return nullptr;
  }
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  if (frames->device_ctx == nullptr || frames->device_ctx->hwctx == nullptr) return nullptr;
  return static_cast<const AVCUDADeviceContext*>(frames->device_ctx->hwctx)->cuda_ctx;
}

}  // namespace olmrender

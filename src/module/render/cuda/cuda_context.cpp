/*
 * Owns a CUDA driver context, asking for one only when an NVIDIA adapter is found.
 */
#include "render/cuda/cuda_context.h"

#include "av_toolbox/hwaccel_util.h"
#include "llog/llog.h"
#include "render/cuda/cuda_driver_context.h"

namespace repair {

std::shared_ptr<CudaContext> CudaContext::Get() {
  static std::shared_ptr<CudaContext> instance = std::make_shared<CudaContext>();
  return instance;
}

CudaContext::CudaContext() {
  if (!cvn::DeviceInfoManager::Get().HasNvidiaGpu()) {
    LLOG(WARNING) << "No compatible CUDA device.";
    return;
  }
  context_ = CreateCudaDriverContext();
  created_ = context_ != nullptr;
}

CudaContext::~CudaContext() {
  // Destroying goes through the driver table, which is bound only once a context was asked for and
  // made.
  if (context_ == nullptr) return;
  DestroyCudaDriverContext(context_);
  context_ = nullptr;
}

}  // namespace repair

/*
 * Finds the CUDA context a frame belongs to and makes it current for a scope. The sample overload
 * picks the GPU-friendly frame and hands it to the frame overload, whose result goes to
 * ScopedCudaContext.
 */
#include "Algo/FrameCudaContext.h"

#include "editor2/MediaSample.h"

#ifdef OLMRENDER_WITH_CUDA_UTIL
#include "Util/cuda_util.h"
#endif

namespace olmrender {

void* GetCudaContextOfFrame(const AVFrame* frame) {
#ifdef OLMRENDER_WITH_CUDA_UTIL
  return CudaUtil::GetFrameCudaContext(frame);
#else
  (void)frame;
  return nullptr;
#endif
}

void* GetCudaContextOfFrame(const std::shared_ptr<cvn::MediaSample>& sample) {
  if (!sample) return nullptr;
  const std::shared_ptr<AVFrame> frame = sample->GetGpuFriendlyFrame();
  return GetCudaContextOfFrame(frame.get());
}

ScopedCudaContext::ScopedCudaContext(void* context) {
#ifdef OLMRENDER_WITH_CUDA_UTIL
  if (context != nullptr) pushed_ = CudaUtil::PushCudaContext(static_cast<CUcontext>(context));
#else
  (void)context;
#endif
}

ScopedCudaContext::~ScopedCudaContext() {
#ifdef OLMRENDER_WITH_CUDA_UTIL
  // Only a push that succeeded is popped, so push and pop stay balanced.
  if (pushed_) CudaUtil::PopCudaContext();
#endif
}

}  // namespace olmrender

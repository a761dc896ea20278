// The CUDA context of a frame the stitcher or the fusion works on, and the
// scope during which it is the calling thread's current context. Frames
// outside CUDA memory carry none; a build without the CUDA binding reads
// none.
#pragma once

#include <memory>

struct AVFrame;

namespace cvn {
class MediaSample;
}

namespace olmrender {

// The CUDA driver context of the sample's staged frame, else of its decoded
// frame; null when that frame is no CUDA frame.
void* GetCudaContextOfFrame(const std::shared_ptr<cvn::MediaSample>& sample);
void* GetCudaContextOfFrame(const AVFrame* frame);

// Pushes the context (when there is one and the driver takes it) and pops it
// again at the end of the scope.
class ScopedCudaContext {
 public:
  explicit ScopedCudaContext(void* context);
  ~ScopedCudaContext();
  ScopedCudaContext(const ScopedCudaContext&) = delete;
  ScopedCudaContext& operator=(const ScopedCudaContext&) = delete;

 private:
  bool pushed_ = false;
};

}  // namespace olmrender

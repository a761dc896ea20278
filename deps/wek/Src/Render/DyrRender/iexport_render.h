// The base of both export renderers: the colour and size of their frames,
// the CUDA context they read back with and the callback that receives each
// rendered sample. Not a dispatch interface: callers hold the concrete type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Media/iframe_util.h"
#include "editor2/MediaSample.h"

namespace wek {
namespace frender {

class IExportRender : public IFrameUtil {
 public:
  using OutputCallback = std::function<void(const cvn::MediaSamplePtr& sample, bool isCutscene)>;

  // 0 without one; the renderers hand it to their texture readers.
  uint64_t cudaContext_ = 0;
  // Set by the driving filter before Start; called on the render thread,
  // at most once per render call and only when it succeeds.
  OutputCallback outputCallback_;

 protected:
  void* CudaContext() const { return reinterpret_cast<void*>(cudaContext_); }
};

}  // namespace frender
}  // namespace wek

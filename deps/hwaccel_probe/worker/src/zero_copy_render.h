// The render half of CheckZeroCopyRender: a frame through the CUDA texture
// loader, an offscreen plane render and the read-back into a CUDA frame.
// Runs on the calling thread, which it gives GL contexts of its own.
#pragma once

#include <memory>

struct AVFrame;

namespace cvn {

// `decoded`: the H.264 check's frame, taken when it is a CUDA frame (the
// loader must then have filled the textures by interop); otherwise a
// software picture with a new CUDA context. 0, or the probe's
// capability-missing status.
int RunZeroCopyRender(const std::shared_ptr<AVFrame>& decoded);

}  // namespace cvn

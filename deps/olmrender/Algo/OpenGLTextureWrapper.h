// The buffer kind that works here: an engine texture, streamed from the CPU
// (CPU_WRITE | GPU_SAMPLING) or a render target read back to the CPU
// (CPU_READ | GPU_RENDER, with a render pass over it).
#pragma once

#include "Algo/BufferWrapperBase.h"

namespace olmrender {

class OpenGLTextureWrapper : public BufferWrapperBase {
 public:
  using BufferWrapperBase::BufferWrapperBase;
  bool Init(Kestrel::AppContext* appContext) override;
  // Width × height × 4 bytes of RGBA from the pass's colour attachment.
  bool DownloadData(void* dst, int size) override;
  bool UploadData(const void* src, int size) override;
};

}  // namespace olmrender

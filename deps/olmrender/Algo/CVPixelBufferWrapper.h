// The pixel-buffer kind of other platforms: it records the engine's back-end
// and refuses to initialise here ("No Implementation.").
#pragma once

#include <memory>

#include "Algo/BufferWrapperBase.h"

namespace olmrender {

class CVPixelBufferWrapper : public BufferWrapperBase {
 public:
  CVPixelBufferWrapper(int width, int height, int usage);
  ~CVPixelBufferWrapper() override;
  bool Init(Kestrel::AppContext* appContext) override;
  bool DownloadData(void*, int) override { return false; }
  bool UploadData(const void*, int) override { return false; }
  Kestrel::Id GetKestrelID() override { return backend_ != 0 ? texture_ : sampledTexture_; }
  // Without the back-end flag the shaders sample a copy of the buffer.
  void MakeToShaderSampled() override;

 private:
  // The platform's pixel buffer, owned by this wrapper alone. This platform
  // has no such object, so the pointer stays empty.
  struct PlatformBuffer;
  std::unique_ptr<PlatformBuffer> platformBuffer_;
  int backend_ = 0;
  Kestrel::Id sampledTexture_;
  Kestrel::Id sampledPass_;
};

}  // namespace olmrender

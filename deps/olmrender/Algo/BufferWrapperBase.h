// What the buffer kinds share: their size and usage, the engine texture and
// the render pass over it, the GPU copies between passes, and the release of
// the resources they created under their own engine label.
#pragma once

#include "Algo/BufferWrapperInterface.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {
class Gfx;
}

namespace olmrender {

class BufferWrapperBase : public BufferWrapperInterface {
 public:
  BufferWrapperBase(int width, int height, int usage);
  ~BufferWrapperBase() override;
  BufferWrapperBase(const BufferWrapperBase&) = delete;
  BufferWrapperBase& operator=(const BufferWrapperBase&) = delete;

  // Not meant to be reached: each kind has its own.
  bool Init(Kestrel::AppContext* appContext) override;
  bool DownloadData(void* dst, int size) override;
  bool UploadData(const void* src, int size) override;

  bool CopyFromPass(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish, int srcX0, int srcY0,
                    int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) override;
  bool CopyFromTexture(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish) override;
  bool CopyToPass(const Kestrel::Id& dstTexture, const Kestrel::Id& dstPass, bool finish) override;
  int GetGLID() override;
  int GetWidth() override;
  int GetHeight() override;
  Kestrel::Id GetKestrelID() override { return texture_; }
  Kestrel::Id GetPassID() override { return passId_; }
  void MakeToShaderSampled() override {}

 protected:
  Kestrel::Gfx& gfx() const;

  bool initialized_ = false;
  int width_;
  int height_;
  int usage_;
  int glID_ = 0;
  Kestrel::AppContext* appContext_ = nullptr;
  Kestrel::ResourceLabel label_;
  Kestrel::Id texture_;
  Kestrel::Id passId_;
};

// The pass a copy reads from: the given pass, or, for a render-target texture
// given without one, a pass over it that lives until the engine's next frame
// commit. The size is the pass's colour attachment's, else the fallback.
struct CopySource {
  Kestrel::Id pass;
  int width = 0;
  int height = 0;
};
CopySource ResolveCopySource(Kestrel::Gfx& gfx, const Kestrel::Id& texture, const Kestrel::Id& pass, int width,
                             int height);

}  // namespace olmrender

// An image buffer the GPU renderer and the compute algorithms share: builds
// the buffer kind of its type and forwards every operation to it.
#pragma once

#include <memory>

#include "Algo/BufferWrapperInterface.h"

namespace olmrender {

class AccelerationBuffer : public BufferWrapperInterface {
 public:
  enum Type : int { CVPIXELBUFFER = 1, AHARDWAREBUFFER = 2, OPENGL = 3 };

  // A type other than the three is a fatal check.
  AccelerationBuffer(int width, int height, int usage, int format, int type);
  AccelerationBuffer(int width, int height, int usage, int format);

  bool Init(Kestrel::AppContext* appContext) override;
  bool CopyFromPass(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish, int srcX0, int srcY0,
                    int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) override;
  bool CopyFromTexture(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish) override;
  bool CopyToPass(const Kestrel::Id& dstTexture, const Kestrel::Id& dstPass, bool finish) override;
  bool DownloadData(void* dst, int size) override;
  bool UploadData(const void* src, int size) override;
  int GetGLID() override;
  int GetWidth() override;
  int GetHeight() override;
  Kestrel::Id GetKestrelID() override;
  Kestrel::Id GetPassID() override;
  void MakeToShaderSampled() override;

 private:
  int format_;  // kept for the callers; the facade does not read it
  int type_;
  int usage_;
  std::shared_ptr<BufferWrapperInterface> buffer_;
};

}  // namespace olmrender

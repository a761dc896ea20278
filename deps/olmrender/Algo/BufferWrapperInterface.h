// An image buffer shared between GL and other consumers: the operations every
// buffer kind and the acceleration buffer facade answer, and the usage bits
// a buffer is created with.
#pragma once

#include "Resource/Id.h"

namespace Kestrel {
class AppContext;
}

namespace olmrender {

struct BufferUsage {
  enum : int { CPU_READ = 1, CPU_WRITE = 2, GPU_SAMPLING = 4, GPU_RENDER = 8 };
};

class BufferWrapperInterface {
 public:
  virtual ~BufferWrapperInterface() = default;
  virtual bool Init(Kestrel::AppContext* appContext) = 0;
  // Rectangles are corner pairs x0, y0, x1, y1; a target of another size
  // scales, a target whose y0 exceeds its y1 mirrors the rows.
  virtual bool CopyFromPass(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish, int srcX0,
                            int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) = 0;
  virtual bool CopyFromTexture(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish) = 0;
  virtual bool CopyToPass(const Kestrel::Id& dstTexture, const Kestrel::Id& dstPass, bool finish) = 0;
  virtual bool DownloadData(void* dst, int size) = 0;
  virtual bool UploadData(const void* src, int size) = 0;
  virtual int GetGLID() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual Kestrel::Id GetKestrelID() = 0;
  virtual Kestrel::Id GetPassID() = 0;
  virtual void MakeToShaderSampled() = 0;
};

}  // namespace olmrender

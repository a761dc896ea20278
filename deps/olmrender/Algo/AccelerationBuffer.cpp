/*
 * Chooses one buffer implementation at construction and passes every later call to it, so callers
 * need not know which kind they hold. Init must succeed before the buffer is used, since the
 * constructor only creates the wrapper object. The copy and transfer calls report failure as
 * false, while the getters treat a missing wrapper as fatal.
 */
#include "Algo/AccelerationBuffer.h"

#include "Algo/AHardwareBufferWrapper.h"
#include "Algo/CVPixelBufferWrapper.h"
#include "Algo/OpenGLTextureWrapper.h"
#include "llog/llog.h"

namespace olmrender {

AccelerationBuffer::AccelerationBuffer(int width, int height, int usage, int format, int type)
    : format_(format), type_(type), usage_(usage) {
  // The valid values are 1, 2 and 3, so a type of 0 also ends in the fatal check.
  switch (type) {
    case CVPIXELBUFFER: buffer_ = std::make_shared<CVPixelBufferWrapper>(width, height, usage); break;
    case AHARDWAREBUFFER: buffer_ = std::make_shared<AHardwareBufferWrapper>(width, height, usage); break;
    case OPENGL: buffer_ = std::make_shared<OpenGLTextureWrapper>(width, height, usage); break;
    default: CHECK(false) << "buffer type " << type;
  }
}

// Without a type the buffer is an OpenGL texture. AcclerationBufferQueue uses this constructor for
// its buffer type 0.
AccelerationBuffer::AccelerationBuffer(int width, int height, int usage, int format)
    : AccelerationBuffer(width, height, usage, format, OPENGL) {}

bool AccelerationBuffer::Init(Kestrel::AppContext* appContext) {
  CHECK(type_ == Type::CVPIXELBUFFER || type_ == Type::AHARDWAREBUFFER || type_ == Type::OPENGL);
  CHECK(buffer_ != nullptr);
  // The wrapper's answer is returned as it is; for AHARDWAREBUFFER that is false, so such an
  // object can be constructed but not initialised.
  return buffer_->Init(appContext);
}

bool AccelerationBuffer::CopyFromPass(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish,
                                      int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1,
                                      int dstY1) {
  // The null test comes first, so a missing wrapper gives false instead of a crash.
  return buffer_ && buffer_->CopyFromPass(srcTexture, srcPass, finish, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0,
                                          dstX1, dstY1);
}

bool AccelerationBuffer::CopyFromTexture(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish) {
  return buffer_ && buffer_->CopyFromTexture(srcTexture, srcPass, finish);
}

bool AccelerationBuffer::CopyToPass(const Kestrel::Id& dstTexture, const Kestrel::Id& dstPass, bool finish) {
  return buffer_ && buffer_->CopyToPass(dstTexture, dstPass, finish);
}

bool AccelerationBuffer::DownloadData(void* dst, int size) { return buffer_ && buffer_->DownloadData(dst, size); }

bool AccelerationBuffer::UploadData(const void* src, int size) { return buffer_ && buffer_->UploadData(src, size); }

int AccelerationBuffer::GetGLID() {
  // An id has no value here that means failure, so a missing wrapper stops the program.
  CHECK(nullptr != buffer_);
  return buffer_->GetGLID();
}

int AccelerationBuffer::GetWidth() {
  CHECK(nullptr != buffer_);
  return buffer_->GetWidth();
}

int AccelerationBuffer::GetHeight() {
  CHECK(nullptr != buffer_);
  return buffer_->GetHeight();
}

Kestrel::Id AccelerationBuffer::GetKestrelID() {
  CHECK(nullptr != buffer_);
  return buffer_->GetKestrelID();
}

Kestrel::Id AccelerationBuffer::GetPassID() {
  CHECK(buffer_ != nullptr);
  return buffer_->GetPassID();
}

void AccelerationBuffer::MakeToShaderSampled() {
  CHECK(buffer_ != nullptr);
  buffer_->MakeToShaderSampled();
}

}  // namespace olmrender

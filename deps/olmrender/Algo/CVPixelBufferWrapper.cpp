/*
 * Keeps the context and back-end number but returns false from Init, so the texture and pass ids
 * stay unset and MakeToShaderSampled has nothing to copy.
 */
#include "Algo/CVPixelBufferWrapper.h"

#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

// Completes the type before the destructor below, where unique_ptr needs it for deletion.
struct CVPixelBufferWrapper::PlatformBuffer {};

CVPixelBufferWrapper::CVPixelBufferWrapper(int width, int height, int usage)
    : BufferWrapperBase(width, height, usage) {}

CVPixelBufferWrapper::~CVPixelBufferWrapper() = default;

bool CVPixelBufferWrapper::Init(Kestrel::AppContext* appContext) {
  if (appContext == nullptr) return false;
  appContext_ = appContext;
  backend_ = gfx().QueryBackend();
  LLOG(ERROR) << "No Implementation.";
  return false;
}

void CVPixelBufferWrapper::MakeToShaderSampled() {
  if (backend_ == 0 && appContext_ != nullptr && passId_.IsValid() && sampledPass_.IsValid()) {
    gfx().Blit(0, 0, width_, height_, 0, 0, width_, height_, passId_, sampledPass_);
  }
}

}  // namespace olmrender

/*
 * Qt tracks the current context per thread, so the lookup depends on the calling thread.
 */
#include "Gfx/private/gl/glProcAddress.h"

#include <QOpenGLContext>

namespace Kestrel {
namespace _priv {

void* glContextProcAddress(const char* name) {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  return ctx ? reinterpret_cast<void*>(ctx->getProcAddress(name)) : nullptr;
}

}  // namespace _priv
}  // namespace Kestrel

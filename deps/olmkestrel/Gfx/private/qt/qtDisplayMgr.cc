#include "Gfx/private/qt/qtDisplayMgr.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <cstdlib>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/private/qt/glPlatform.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glLoader.h"

namespace Kestrel {
namespace _priv {

namespace {
std::once_flag loadOnce;

const char* profileName(QSurfaceFormat::OpenGLContextProfile profile) {
  switch (profile) {
    case QSurfaceFormat::CoreProfile: return "CoreProfile";
    case QSurfaceFormat::CompatibilityProfile: return "CompatibilityProfile";
    default: return "NoProfile";
  }
}

const char* text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
}  // namespace

qtDisplayMgr::~qtDisplayMgr() {
  if (IsDisplayValid()) DiscardDisplay();
}

void qtDisplayMgr::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
  o_assert(!this->IsDisplayValid());
  displayMgrBase::SetupDisplay(setup, ptrs);
  if (!setup.IsOffscreen) {
    // Only environments on pooled surfaces exist so far.
    Log::Warn("qtDisplayMgr: a window display needs the Qt GL bridge\n");
    displayMgrBase::DiscardDisplay();
    return;
  }
  QOffscreenSurface* pooled = OffscreenSurfacePoolAcquire(setup.SampleCount > 1);
  if (!pooled) {
    if (!setup.TolerateSurfaceShortage) {
      Log::Error("Offscreen surface resource insufficient!\n");
      std::abort();
    }
    Log::Warn("Offscreen surface resource insufficient!\n");
    displayMgrBase::DiscardDisplay();
    return;
  }
  const QSurfaceFormat format = pooled->format();
  auto* ctx = new QOpenGLContext();
  if (setup.SharedContext) {
    Log::Info("offscreen context create with shared context: %p\n", static_cast<void*>(setup.SharedContext));
    ctx->setShareContext(setup.SharedContext);
  }
  ctx->setFormat(format);
  bool created = ctx->create();
  if (!created) {
    Log::Info("offscreen context create failed, recreate with default format: %p\n", static_cast<void*>(ctx));
    delete ctx;
    ctx = new QOpenGLContext();
    created = ctx->create();
  }
  Log::Info("is offscreen context valid: %s, surface valid: %s\n", ctx->isValid() ? "yes" : "no",
            pooled->isValid() ? "yes" : "no");
  bool current = false;
  if (created) {
    current = ctx->makeCurrent(pooled);
    if (!current) {
      Log::Warn("context make current failed\n");
    } else {
      auto* f = ctx->versionFunctions<QOpenGLFunctions_3_3_Core>();
      if (!f) {
        Log::Warn("context not support opengl 3.3\n");
      } else {
        f->initializeOpenGLFunctions();
        funcs = f;
        surface = pooled;
        context = ctx;
        std::call_once(loadOnce, [] { LoadGLFunctions(); });
        glCaps::setup(glCaps::GL_3_3_CORE);
        GLint fbw = pooled->size().width(), fbh = pooled->size().height();
        if (fbw > 0 && fbh > 0) {
          displayAttrs.FramebufferWidth = fbw;
          displayAttrs.FramebufferHeight = fbh;
        }
        offscreen = true;
        return;
      }
    }
  }
  if (current) {
    QOpenGLFunctions* plain = ctx->functions();
    Log::Info("opengl vendor: %s, version: %s, profile: %s, renderer: %s\n", text(plain->glGetString(GL_VENDOR)),
              text(plain->glGetString(GL_VERSION)), profileName(ctx->format().profile()),
              text(plain->glGetString(GL_RENDERER)));
    ctx->doneCurrent();
  }
  Log::Warn("opengl context init failed!\n");
  delete ctx;
  OffscreenSurfacePoolRelease(pooled);
  displayMgrBase::DiscardDisplay();
}

void qtDisplayMgr::DiscardDisplay() {
  if (offscreen) {
    OffscreenSurfacePoolRelease(surface);
    context->doneCurrent();
    delete context;
    context = nullptr;
    surface = nullptr;
    funcs = nullptr;
    offscreen = false;
  }
  glCaps::discard();
  displayMgrBase::DiscardDisplay();
}

void qtDisplayMgr::Present() {
  if (offscreen) funcs->glFlush();
}

void qtDisplayMgr::glBindDefaultFramebuffer(unsigned int target) {
  if (offscreen) funcs->glBindFramebuffer(target, 0);
}

void qtDisplayMgr::CheckFramebufferSize() { NotifyIfResized(); }

void qtDisplayMgr::ClearScreen(int) { Log::Warn("qt-brdiget is null, clear screen failed!"); }

}  // namespace _priv
}  // namespace Kestrel

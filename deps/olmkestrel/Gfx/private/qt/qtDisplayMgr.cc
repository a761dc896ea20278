/*
 * Sets up, presents and tears down the GL display in one of two ways: on screen through a bridge
 * owned by the platform data, or offscreen with its own context on a pooled surface. The offscreen
 * flag, set only after a complete offscreen setup, selects the path in later calls. On screen, a
 * run-loop callback copies the bridge's size into displayAttrs, and CheckFramebufferSize later
 * acts on the difference. For teardown, MakeCurrentForDiscard comes before the GL objects are
 * deleted, and DiscardDisplay then restores the context that was current before.
 */
#include "Gfx/private/qt/qtDisplayMgr.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QThread>
#include <cstdlib>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/private/qt/glPlatform.h"
#include "Core/private/qt/glQtBridge.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glLoader.h"
#include "Gfx/private/qt/glDebugger.h"

namespace Kestrel {
namespace _priv {

namespace {
// Shared by both setup paths and all instances, so the GL entry points are loaded once per
// process, by whichever display first gets that far. A context must be current at that moment.
std::once_flag loadOnce;

const char* profileName(QSurfaceFormat::OpenGLContextProfile profile) {
  switch (profile) {
    case QSurfaceFormat::CoreProfile: return "CoreProfile";
    case QSurfaceFormat::CompatibilityProfile: return "CompatibilityProfile";
    default: return "NoProfile";
  }
}

// glGetString may return null, which must not reach a %s in the log.
const char* text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
}  // namespace

qtDisplayMgr::~qtDisplayMgr() {
  // The check is needed because a failed setup has already undone the base state, and
  // DiscardDisplay would then run into its assertions.
  if (IsDisplayValid()) DiscardDisplay();
}

void qtDisplayMgr::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
  o_assert(!this->IsDisplayValid());
  o_assert(this->bridge_ == nullptr);
  // The base is set up first, so each failure below has to undo it. They call the base's
  // DiscardDisplay directly, because this class's own version would take the bridge branch while
  // offscreen is still false.
  displayMgrBase::SetupDisplay(setup, ptrs);
  if (!setup.IsOffscreen) {
    setupBridge(setup);
    return;
  }
  // The pool is asked for a multisampled surface only above one sample: a count of 0 or 1 passes
  // false, 4 passes true.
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
  // The context asks for the surface's own format, since a context can be made current only on a
  // surface with a compatible one.
  const QSurfaceFormat format = pooled->format();
  auto* ctx = new QOpenGLContext();
  if (setup.SharedContext) {
    Log::Info("offscreen context create with shared context: %p\n", static_cast<void*>(setup.SharedContext));
    ctx->setShareContext(setup.SharedContext);
  }
  ctx->setFormat(format);
  bool created = ctx->create();
  // A failed context is replaced and not reused, and the second attempt leaves the format at Qt's
  // default. That may yield an older GL version, which the 3.3 function lookup further down
  // catches.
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
        // The members are filled only after every step that can fail has passed. Until then ctx
        // and pooled belong to this function, and the failure path at the end gives them back.
        funcs = f;
        surface = pooled;
        context = ctx;
        std::call_once(loadOnce, [] { LoadGLFunctions(); });
        glCaps::setup(glCaps::GL_3_3_CORE);
        offscreen = true;
        return;
      }
    }
  }
  // Still current here means that the context works but offers no 3.3 core functions, so the
  // driver's details are logged through the version-independent functions before the context is
  // let go.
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

void qtDisplayMgr::setupBridge(const GfxSetup& setup) {
  PlatformData* platformData = appContext ? appContext->platformData() : nullptr;
  o_assert(platformData != nullptr);
  bridge_ = platformData->bridge;
  o_assert(bridge_ != nullptr);
  // The bridge must have its GL side initialised before a display can be created on it.
  o_assert(bridge_->isGLInited());
  glQtBridge::DisplayParam param;
  param.redBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Red);
  param.greenBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Green);
  param.blueBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Blue);
  param.alphaBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Alpha);
  param.depthBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Depth);
  param.stencilBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Stencil);
  // A count of 0 or 1 becomes 0, meaning no multisampling; 4 stays 4.
  param.samples = setup.SampleCount <= 1 ? 0 : setup.SampleCount;
  param.majorVersion = 3;
  param.minorVersion = 3;
  if (!bridge_->createDisplay(param)) {
    // Cleared so that a later SetupDisplay passes its assertion that no bridge is held.
    bridge_ = nullptr;
    displayMgrBase::DiscardDisplay();
    return;
  }
  // The callback captures this, so it must be removed before the object goes away; DiscardDisplay
  // does that with the stored id.
  bridgeFrameId = appContext->core()->PreRunLoop()->Add([this] { takeBridgeSize(); });
  // The context has to be current before the framebuffer is bound, the entry points are loaded and
  // the capabilities are set up.
  bridge_->makeCurrent();
  bridge_->bindFramebuffer(GL_FRAMEBUFFER);
  std::call_once(loadOnce, [] { LoadGLFunctions(); });
  int w = 0, h = 0;
  double ratio = 1.0;
  bridge_->getSize(&w, &h, &ratio);
  Log::Info("framebuffer size: %dx%d, devicePixelRatio: %.2f\n", w, h, ratio);
  takeBridgeSize();
  glCaps::setup(glCaps::GL_3_3_CORE);
}

void qtDisplayMgr::takeBridgeSize() {
  int w = 0, h = 0;
  double ratio = 1.0;
  bridge_->getSize(&w, &h, &ratio);
  // The ratio is recorded but not applied: a bridge size of 1600x1200 at ratio 2.0 gives 1600x1200
  // for both window and framebuffer.
  displayAttrs.FramebufferWidth = displayAttrs.WindowWidth = w;
  displayAttrs.FramebufferHeight = displayAttrs.WindowHeight = h;
  displayAttrs.WindowPosX = displayAttrs.WindowPosY = 0;
  displayAttrs.DevicePixelRatio = ratio;
}

// Needs a current context, and a second call does nothing. If the logger can't start, both members
// stay null and the display works without it.
void qtDisplayMgr::SetupDebugLogger() {
  if (debugLogger_) return;
  auto* logger = new QOpenGLDebugLogger();
  if (!logger->initialize()) {
    Log::Info("can't init opengl debug logger\n");
    delete logger;
    return;
  }
  debugLogger_ = logger;
  debugger_ = new glDebugger();
  QObject::connect(debugLogger_, &QOpenGLDebugLogger::messageLogged, debugger_, &glDebugger::handleMessage);
  // Synchronous logging delivers a message inside the GL call that caused it, so a debugger
  // stopped by the handler shows that call on the stack.
  debugLogger_->startLogging(QOpenGLDebugLogger::SynchronousLogging);
}

void qtDisplayMgr::DiscardDisplay() {
  // The logger goes first, while the context it listens to still exists and before the receiver it
  // is connected to.
  if (debugLogger_) {
    Log::Info("==== start dump gl message ===\n");
    for (const QOpenGLDebugMessage& message : debugLogger_->loggedMessages()) {
      Log::Info("%s\n", message.message().toUtf8().constData());
    }
    Log::Info("==== end dump gl message finish ===\n");
    delete debugLogger_;
    debugLogger_ = nullptr;
  }
  delete debugger_;
  debugger_ = nullptr;
  if (offscreen) {
    // Deleting the context releases it only where it is current: an explicit
    // release would also drop another environment current on this thread.
    OffscreenSurfacePoolRelease(surface);
    delete context;
    context = nullptr;
    surface = nullptr;
    // Qt's context owns the versioned function object, so this pointer is dead once the context is
    // deleted.
    funcs = nullptr;
    offscreen = false;
    // Puts back what MakeCurrentForDiscard replaced. If it switched nothing, or no context was
    // current before, the pointer is null and nothing is restored.
    if (currentBeforeDiscard) currentBeforeDiscard->makeCurrent(surfaceBeforeDiscard);
    currentBeforeDiscard = nullptr;
    surfaceBeforeDiscard = nullptr;
  } else {
    o_assert(this->IsDisplayValid());
    o_assert(nullptr != this->bridge_);
    // The callback is removed only while the core is still valid, as at shutdown the core may
    // already have been discarded.
    if (appContext && appContext->core()->IsValid()) appContext->core()->PreRunLoop()->Remove(bridgeFrameId);
    bridgeFrameId = 0;
    bridge_->discardDisplay();
    bridge_ = nullptr;
  }
  glCaps::discard();
  displayMgrBase::DiscardDisplay();
}

// Call this before deleting GL objects and before DiscardDisplay. The earlier context and its
// surface are remembered only after the switch succeeds, so a failed switch leaves nothing to
// restore.
void qtDisplayMgr::MakeCurrentForDiscard() {
  QOpenGLContext* current = QOpenGLContext::currentContext();
  // Only on the thread that made the context: it may be current there still.
  if (!offscreen || !context || current == context || context->thread() != QThread::currentThread()) return;
  // GL names are the context's own: deleting this environment's objects
  // while another context is current would delete that one's objects.
  if (!context->makeCurrent(surface)) {
    Log::Warn("context make current failed\n");
    return;
  }
  currentBeforeDiscard = current;
  surfaceBeforeDiscard = current ? current->surface() : nullptr;
}

void qtDisplayMgr::Present() {
  if (offscreen) {
    // An offscreen surface has nothing to swap; the flush makes sure the queued commands are sent
    // to the driver.
    funcs->glFlush();
    return;
  }
  o_assert(this->IsDisplayValid());
  bridge_->present();
}

void qtDisplayMgr::glBindDefaultFramebuffer(unsigned int target) {
  if (offscreen) {
    // Framebuffer 0 is the offscreen surface's own, while on screen the bridge decides which
    // framebuffer counts as the default.
    funcs->glBindFramebuffer(target, 0);
    return;
  }
  o_assert(this->IsDisplayValid());
  bridge_->bindFramebuffer(target);
}

void qtDisplayMgr::CheckFramebufferSize() {
  // With a current size of 800x600 and 1024x600 taken from the bridge, the bridge is resized to
  // 1024x600. The renderer's cached state is then dropped, because the resize happens outside the
  // renderer and may change GL bindings.
  if (!offscreen && bridge_ &&
      (displayAttrs.FramebufferWidth != curFramebufferWidth || displayAttrs.FramebufferHeight != curFramebufferHeight)) {
    Log::Info("size changed, %dx%d => %dx%d\n", curFramebufferWidth, curFramebufferHeight, displayAttrs.FramebufferWidth,
              displayAttrs.FramebufferHeight);
    bridge_->resize(displayAttrs.FramebufferWidth, displayAttrs.FramebufferHeight);
    if (pointers.renderer) pointers.renderer->resetStateCache();
  }
  NotifyIfResized();
}

void qtDisplayMgr::ClearScreen(int value) {
  // Offscreen displays hold no bridge, so for them this logs a warning and changes nothing.
  if (!bridge_) {
    Log::Warn("qt-brdiget is null, clear screen failed!");
    return;
  }
  bridge_->setClearValue(value);
}

}  // namespace _priv
}  // namespace Kestrel

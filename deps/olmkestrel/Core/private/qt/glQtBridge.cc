/*
 * Renders engine frames into two framebuffer records and swaps them under a mutex, so that the
 * view reads one while the engine draws into the other. The view must first call notifyGLInited,
 * which makes the sharing context; createDisplay then makes that context current and builds both
 * records, and after that each present flips frontIndex. frameMutex guards the sizes, the view
 * context and the swap, while listenerMutex guards only the listener list. Teardown runs the other
 * way: discardDisplay frees the GL objects while the context is still current, then discard
 * deletes the context and its surface.
 */
#include "Core/private/qt/glQtBridge.h"

#include <QOpenGLContextGroup>
#include <algorithm>
#include <cstdlib>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Engine/Render/AppContext.h"

namespace Kestrel {
namespace _priv {

// The app must not be null, since its context is read at once. Platform data that already exists
// is kept and only its bridge pointer is set to this object.
glQtBridge::glQtBridge(App* app) : app_(app) {
  AppContext* ctx = app_->appContext();
  if (!ctx->platformData()) ctx->SetPlatformData(Ptr<PlatformData>(RefCounted::Create<PlatformData>()));
  ctx->platformData()->bridge = this;
}

glQtBridge::~glQtBridge() {
  // An earlier discard has nulled both pointers, so it is not repeated here.
  if (context_ || surface_) discard();
}

// Turns true once notifyGLInited has stored a view, even if creating the shared context failed;
// createDisplay finds that out through isValid.
bool glQtBridge::isGLInited() {
  std::lock_guard<std::mutex> lock(frameMutex);
  return viewContext != nullptr;
}

void glQtBridge::notifyGLInited(QOpenGLContext* view, int w, int h, double ratio) {
  o_assert(app_ != nullptr);
  std::lock_guard<std::mutex> lock(frameMutex);
  width = w;
  height = h;
  devicePixelRatio = ratio;
  // On a later call the first view's context stays the share partner. The new view is accepted
  // only if both are in one share group, because otherwise the frame textures would not exist in
  // its context.
  if (viewContext) {
    const auto shares = view->shareGroup()->shares();
    if (std::find(shares.begin(), shares.end(), viewContext) == shares.end()) {
      Log::Error("can't set renderer app to a view which its parent is not the same window!");
      std::abort();
    }
    Log::Info("reuse opengl context as it share in the same context group\n");
    return;
  }
  viewContext = view;
  surface_ = new QOffscreenSurface();
  surface_->setFormat(view->format());
  surface_->create();
  Log::Info("create shared context...\n");
  context_ = new QOpenGLContext();
  // Sharing and format have to be set before create, which is when Qt applies them.
  context_->setShareContext(viewContext);
  context_->setFormat(view->format());
  Log::Info(context_->create() ? "create shared context OK\n" : "create shared context FAIL\n");
}

bool glQtBridge::createDisplay(const DisplayParam& param) {
  Log::Info("createDisplay\n");
  std::lock_guard<std::mutex> lock(frameMutex);
  o_assert(context_ != nullptr);
  if (!context_->isValid()) {
    Log::Info("createDisplay context_ is invaild");
    return false;
  }
  displayParam = param;
  if (!context_->makeCurrent(surface_)) {
    Log::Info("createDisplay makeCurrent failed");
    return false;
  }
  // The function table belongs to the context, so it is never deleted here and must not be used
  // once the context is gone.
  gl = context_->versionFunctions<QOpenGLFunctions_3_3_Core>();
  if (!gl || !gl->initializeOpenGLFunctions()) {
    gl = nullptr;
    Log::Info("createDisplay init opengl functions failed");
    return false;
  }
  createFBO(fbos[0], width, height);
  createFBO(fbos[1], width, height);
  return true;
}

void glQtBridge::createFBO(FBO& fbo, int w, int h) {
  const int samples = displayParam.samples;
  gl->glGenTextures(1, &fbo.glTexture);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, fbo.glTexture);
  // The default minifying filter expects mipmaps. With only level 0 uploaded, the texture would be
  // incomplete without this setting.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // stencilBits counts only when depthBits is above 0. Depth 24 with stencil 8 gives one packed
  // GL_DEPTH24_STENCIL8 buffer, depth 24 with stencil 0 gives GL_DEPTH_COMPONENT16, and depth 0
  // gives no buffer at all. The sample count must match the colour attachment or the framebuffer
  // is incomplete.
  if (displayParam.depthBits > 0) {
    const GLenum format = displayParam.stencilBits > 0 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16;
    gl->glGenRenderbuffers(1, &fbo.glDepthRenderbuffer);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, fbo.glDepthRenderbuffer);
    if (samples > 1)
      gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
    else
      gl->glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
  }
  // Sample counts of 0 and 1 both mean no multisampling. Above that, drawing goes to a
  // renderbuffer, and the texture hangs on a separate resolve framebuffer that present fills.
  if (samples > 1) {
    gl->glGenRenderbuffers(1, &fbo.glMSAARenderbuffer);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, fbo.glMSAARenderbuffer);
    gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    gl->glGenFramebuffers(1, &fbo.glResolveFramebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.glResolveFramebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.glTexture, 0);
    o_assert(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  }
  gl->glGenFramebuffers(1, &fbo.glFramebuffer);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.glFramebuffer);
  if (samples > 1)
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fbo.glMSAARenderbuffer);
  else
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.glTexture, 0);
  if (fbo.glDepthRenderbuffer) {
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fbo.glDepthRenderbuffer);
    if (displayParam.stencilBits > 0)
      gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fbo.glDepthRenderbuffer);
  }
  Log::Info("before check framebuffer, check glGetError = %d", static_cast<int>(gl->glGetError()));
  const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Log::Info("assert failed,check FramebufferStatus code is: %d", static_cast<int>(status));
    Log::Info("after check framebuffer, check glGetError = %d", static_cast<int>(gl->glGetError()));
  }
  o_assert(status == GL_FRAMEBUFFER_COMPLETE);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fbo.width = w;
  fbo.height = h;
  fbo.valid = true;
}

void glQtBridge::deleteFBO(FBO& fbo) {
  // Makes the call harmless for a record that was never built, even while gl is still null.
  if (!fbo.valid) return;
  gl->glDeleteFramebuffers(1, &fbo.glFramebuffer);
  if (fbo.glMSAARenderbuffer) {
    gl->glDeleteFramebuffers(1, &fbo.glResolveFramebuffer);
    gl->glDeleteRenderbuffers(1, &fbo.glMSAARenderbuffer);
  }
  if (fbo.glDepthRenderbuffer) gl->glDeleteRenderbuffers(1, &fbo.glDepthRenderbuffer);
  gl->glDeleteTextures(1, &fbo.glTexture);
  // Zeroes the names, so a second call on the same record does nothing.
  fbo = FBO();
}

void glQtBridge::makeCurrent() {
  o_assert(context_ != nullptr && surface_ != nullptr);
  context_->makeCurrent(surface_);
}

void glQtBridge::bindFramebuffer(unsigned target) { gl->glBindFramebuffer(target, back().glFramebuffer); }

void glQtBridge::getSize(int* w, int* h, double* ratio) {
  std::lock_guard<std::mutex> lock(frameMutex);
  *w = width;
  *h = height;
  *ratio = devicePixelRatio;
}

// Must run on the thread where the context is current. It waits at the swap for as long as the
// view holds the front record.
void glQtBridge::present() {
  FBO& b = back();
  if (b.glMSAARenderbuffer) {
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, b.glFramebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.glResolveFramebuffer);
    gl->glBlitFramebuffer(0, 0, b.width, b.height, 0, 0, b.width, b.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Leaves the drawing framebuffer bound again after the resolve changed both bindings.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, b.glFramebuffer);
  }
  b.ready = true;
  // The pixels must be complete before the swap, because the view reads the texture from another
  // context that does not wait for this one's commands.
  gl->glFinish();
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    // With frontIndex 0 the engine has drawn into fbos[1]; the flip to 1 shows that record and
    // makes fbos[0] the next back.
    frontIndex = 1 - frontIndex;
  }
  // The frame mutex is free again here, so a listener may lock the front record from its callback.
  // It must not add or remove listeners there, since listenerMutex is held and not recursive.
  std::lock_guard<std::mutex> lock(listenerMutex);
  for (FrameListener* l : frameListeners) l->onFramePresented();
}

void glQtBridge::resize(int w, int h) {
  std::lock_guard<std::mutex> lock(frameMutex);
  // These copies carry the same GL names as the array entries. Until both entries are overwritten
  // at the end they hold deleted names, which the mutex keeps from the view.
  FBO oldFront = fbos[frontIndex];
  FBO oldBack = fbos[1 - frontIndex];
  // Freeing the old back before building the new front, and the old front before the new back,
  // keeps at most two sets of buffers alive.
  deleteFBO(oldBack);
  FBO front;
  createFBO(front, w, h);
  if (oldFront.ready) {
    // Picks the single-sampled framebuffer, as GL does not allow a scaling blit from or to a
    // multisampled one.
    const auto readable = [](const FBO& f) { return f.glMSAARenderbuffer ? f.glResolveFramebuffer : f.glFramebuffer; };
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, readable(oldFront));
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readable(front));
    gl->glBlitFramebuffer(0, 0, oldFront.width, oldFront.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, front.glFramebuffer);
    gl->glFinish();
    // The last picture, stretched to the new size, stays available to the view until the next
    // present. Without an earlier frame the new front is not ready and locking it fails.
    front.ready = true;
  }
  deleteFBO(oldFront);
  FBO newBack;
  createFBO(newBack, w, h);
  fbos[frontIndex] = front;
  fbos[1 - frontIndex] = newBack;
}

void glQtBridge::discardDisplay() {
  deleteFBO(fbos[0]);
  deleteFBO(fbos[1]);
  gl = nullptr;
}

void glQtBridge::runFrame() {
  bool haveView;
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    haveView = viewContext != nullptr;
  }
  if (haveView && !appInited && app_->initialise()) appInited = true;
  app_->frame();
}

void glQtBridge::setSize(int w, int h, double ratio) {
  std::lock_guard<std::mutex> lock(frameMutex);
  width = w;
  height = h;
  devicePixelRatio = ratio;
}

bool glQtBridge::lockFrontFramebuffer(FrontFramebuffer* out) {
  // Locked by hand because a successful call returns with the mutex held. The same thread must
  // unlock it, and must not call setSize or notifyGLInited in between, as they would wait on the
  // mutex forever. After a false result there is nothing to unlock.
  frameMutex.lock();
  FBO& f = fbos[frontIndex];
  if (!f.ready) {
    frameMutex.unlock();
    return false;
  }
  f.locked = true;
  viewHoldsFront = true;
  out->framebuffer = f.glMSAARenderbuffer ? f.glResolveFramebuffer : f.glFramebuffer;
  out->texture = f.glTexture;
  out->width = f.width;
  out->height = f.height;
  return true;  // the frame mutex stays held until unlockFrontFramebuffer
}

void glQtBridge::unlockFrontFramebuffer() {
  if (!viewHoldsFront) {
    Log::Warn("front framebuffer not locked, no need unlock!\n");
    return;
  }
  fbos[frontIndex].locked = false;
  viewHoldsFront = false;
  frameMutex.unlock();
}

void glQtBridge::addFrameListener(FrameListener* l) {
  std::lock_guard<std::mutex> lock(listenerMutex);
  if (std::find(frameListeners.begin(), frameListeners.end(), l) == frameListeners.end()) frameListeners.push_back(l);
}

// Waits for a running round of callbacks in present to end, so the listener is not called after
// this returns. The list does not own its listeners.
void glQtBridge::removeFrameListener(FrameListener* l) {
  std::lock_guard<std::mutex> lock(listenerMutex);
  auto it = std::find(frameListeners.begin(), frameListeners.end(), l);
  if (it != frameListeners.end()) frameListeners.erase(it);
}

void glQtBridge::forwardMouseEvent(int32_t kind, QEvent* e) {
  if (inputListener) inputListener->onMouseEvent(kind, e);
}

void glQtBridge::forwardKeyEvent(int32_t kind, QKeyEvent* e) {
  if (inputListener) inputListener->onKeyEvent(kind, e);
}

// Any display must have been discarded before this, since deleting its buffers needs the context.
// runFrame must not follow, because app_ is null from here on.
void glQtBridge::discard() {
  Log::Info("glQtBridge discard\n");
  app_ = nullptr;
  delete context_;
  context_ = nullptr;
  if (surface_) surface_->destroy();
  delete surface_;
  surface_ = nullptr;
}

}  // namespace _priv
}  // namespace Kestrel

// CheckOpenGL and CheckZeroCopyRender: the GPU path of the renderer.
#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Core/private/qt/glPlatform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "hwaccel_probe/probe_worker.h"
#include "hwaccel_probe/test_opengl_widget.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

#ifdef HWACCEL_PROBE_WITH_CUDA
#include "Util/cuda_util.h"
#include "zero_copy_render.h"
#endif

namespace cvn {
namespace {

// Both the CUDA driver and its runtime are bound.
bool CudaAvailable() {
#ifdef HWACCEL_PROBE_WITH_CUDA
  return olmrender::CudaUtil::IsCudaAvailable();
#else
  return false;
#endif
}

// Held in a function-local static, so the count that QApplication refers to outlives the
// application object.
struct QtApplicationHolder {
  int argc = 0;  // QApplication keeps a reference to the count
  std::shared_ptr<QApplication> app;
};

QtApplicationHolder& Holder() {
  static QtApplicationHolder holder;
  return holder;
}

const char* ProfileText(QSurfaceFormat::OpenGLContextProfile profile) {
  switch (profile) {
    case QSurfaceFormat::NoProfile: return "NoProfile";
    case QSurfaceFormat::CoreProfile: return "CoreProfile";
    default: return "CompatibilityProfile";
  }
}

// glGetString returns null on an error, for instance without a current context. Constructing a
// std::string from null is undefined, so null becomes an empty text that can still be logged.
std::string GlString(QOpenGLFunctions* functions, GLenum name) {
  const GLubyte* text = functions->glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The environment is created, queried and destroyed on the calling thread. `gfx()` is asked only
// once `appContext` is known to be non-null, and the verdict is taken before `reset()` ends the
// environment.
bool OffscreenContextWorks() {
  auto env = std::make_unique<Kestrel::OffscreenEnv>(true, nullptr, true);
  bool ok = env->appContext != nullptr && env->gfx()->IsValid();
  if (!ok) LLOG(VERBOSE) << "Offscreen opengl context test failed";
  env.reset();
  return ok;
}

}  // namespace

// Only the first call has an effect; while an application exists, later calls return without
// looking at their arguments. PlatformSetup has to come before the QApplication is constructed,
// and PlatformSetupStage1 after it, since it takes the finished object.
void EnsureQtApplication(int& argc, char** argv) {
  QtApplicationHolder& holder = Holder();
  if (holder.app) return;
  PerformanceTrackingObj tracking("PlatformSetup");
  Kestrel::PlatformSetup();
  holder.argc = argc;
  holder.app = std::make_shared<QApplication>(holder.argc, argv);
  Kestrel::PlatformSetupStage1(holder.app.get());
}

// The surface pool is discarded while the application still exists, then the application goes.
// Without an application this does nothing, and a later EnsureQtApplication would build a new one.
void ReleaseQtApplication() {
  QtApplicationHolder& holder = Holder();
  if (!holder.app) return;
  Kestrel::_priv::OffscreenSurfacePoolDiscard();
  holder.app.reset();
}

// `initialised_` is set before anything can return early, so CheckOpenGL can tell "Qt never called
// this" from "called, but without OpenGL 3.3".
void TestOpenglWidget::initializeGL() {
  initialised_ = true;
  LLOG(INFO) << "TestOpenglWidget::initializeGL";
  QOpenGLContext* ctx = context();
  if (ctx == nullptr) {
    LLOG(VERBOSE) << "no opengl context currently";
    return;
  }
  if (QOpenGLFunctions* functions = ctx->functions()) {
    const QSurfaceFormat format = ctx->format();
    LLOG(INFO) << "opengl vendor: " << GlString(functions, GL_VENDOR)
               << ", version: " << GlString(functions, GL_VERSION)
               << ", profile: " << ProfileText(format.profile())
               << ", renderer: " << GlString(functions, GL_RENDERER);
  }
  // Null when the context cannot supply the 3.3 core functions, for example a 3.0 context;
  // `supported_` is then left unset.
  auto* core = ctx->versionFunctions<QOpenGLFunctions_3_3_Core>();
  if (core != nullptr) {
    core->initializeOpenGLFunctions();
    supported_ = true;
    LLOG(INFO) << "TestOpenglWidget::initializeGL complete";
  } else {
    LLOG(VERBOSE) << "test widget not support opengl 3.3";
  }
}

// Passes only if both the widget and the offscreen context work. The verdict is also kept in
// `hasOpenGL_`, which CheckZeroCopyRender reads, so this check has to run earlier in the same
// process.
int ProbeWorker::CheckOpenGL() {
  EnsureQtApplication(argc_, argv_);
  // Starts as true because a widget that Qt never initialises proves nothing; the offscreen test
  // then decides alone.
  bool widgetOk = true;
  {
    auto widget = std::make_unique<TestOpenglWidget>();
    if (!widget->initialised()) widget->resize(1, 1);
    if (!widget->initialised()) widget->showMinimized();
    if (!widget->initialised()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (widget->initialised()) {
      widgetOk = widget->supported();
    } else {
      LLOG(WARNING) << "TestOpenglWidget not init opengl as expected, skip test";
    }
  }
  // `get()` waits at once, so the extra thread gives no parallelism, only a thread separate from
  // the widget's.
  bool offscreenOk = std::async(std::launch::async, OffscreenContextWorks).get();
  hasOpenGL_ = widgetOk && offscreenOk;
  return hasOpenGL_ ? 0 : kProbeCapabilityMissing;
}

int ProbeWorker::CheckZeroCopyRender() {
  if (!hasOpenGL_) {
    LLOG(VERBOSE) << "zero copy render skipped: no OpenGL 3.3 in this process";
    return kProbeCapabilityMissing;
  }
  if (!CudaAvailable()) {
    LLOG(VERBOSE) << "zero copy render skipped: CUDA is not loaded";
    return kProbeCapabilityMissing;
  }
#ifdef HWACCEL_PROBE_WITH_CUDA
  // The lambda captures its own reference to the frame, so the other thread does not touch the
  // member.
  const std::shared_ptr<AVFrame> decoded = h264Frame_;
  return std::async(std::launch::async, [decoded] { return RunZeroCopyRender(decoded); }).get();
#else
  return kProbeCapabilityMissing;
#endif
}

}  // namespace cvn

/*
 * Brings up the display, the Qt application and the GL environment in that order, as each needs
 * the one before. A failed step returns early and leaves env_ null, which is what ok() tests.
 */
#include "gl_bench.h"

#include <cstdio>
#include <cstdlib>

#include "Core/Log.h"
#include "Core/private/qt/glPlatform.h"

namespace bench {

GlBench::GlBench(int& argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else if (!display_.emplace().ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return;
  }
  Kestrel::PlatformSetup();
  app_ = std::make_unique<QGuiApplication>(argc, argv);
  Kestrel::PlatformSetupStage1(app_.get());
  Kestrel::Log::SetLogLevel(Kestrel::Log::Level::Warn);
  auto env = std::make_unique<Kestrel::OffscreenEnv>(false);
  if (!env->gfx()->IsValid()) {
    std::fprintf(stderr, "no OpenGL 3.3 environment\n");
    return;
  }
  env_ = std::move(env);
}

// Members are destroyed in reverse: the environment, the application, then the display.
GlBench::~GlBench() = default;

}  // namespace bench

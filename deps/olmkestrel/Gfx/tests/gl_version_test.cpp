// A machine without OpenGL 3.3: Mesa told to offer 3.2 only.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <cstdlib>
#include <cstring>

#include "Core/private/qt/glPlatform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/private/gl/glLoader.h"
#include "support/xvfb_display.h"

using namespace Kestrel;

// The loader needs a current context before it can ask for the version, so surface, create and
// makeCurrent come first. Its return of 0 means the context was refused.
TEST(KestrelGLVersion, LoaderRefusesAContextBelow33) {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext ctx;
  ASSERT_TRUE(ctx.create());
  ASSERT_TRUE(ctx.makeCurrent(&surface));
  testing::internal::CaptureStderr();
  EXPECT_EQ(_priv::LoadGLFunctions(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: OpenGL version 3.3 not supported.\n       Your version is 3.2.\n"
            "       Try updating your graphics driver.\n");
  ctx.doneCurrent();
}

// The environment writes its log to stdout, while the loader's error above goes to stderr, so each
// test captures a different stream.
TEST(KestrelGLVersion, EnvironmentStaysInvalidAndReturnsItsSurface) {
  testing::internal::CaptureStdout();
  {
    OffscreenEnv env(false, nullptr, true);
    EXPECT_FALSE(env.gfx()->IsValid());
  }
  // Read after the inner scope has closed, so output from the environment's destructor is captured
  // too.
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("context not support opengl 3.3"), std::string::npos) << log;
  EXPECT_NE(log.find("opengl context init failed!"), std::string::npos);
  // Ten surfaces are held at once to check that the failed environment gave its own back.
  QOffscreenSurface* taken[10];
  for (auto& s : taken) {
    s = _priv::OffscreenSurfacePoolAcquire(false);
    EXPECT_NE(s, nullptr);
  }
  for (auto* s : taken) _priv::OffscreenSurfacePoolRelease(s);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) return RUN_ALL_TESTS();
  // Mesa reads this when it creates a context, so it has to be set before any GL work. The final 1
  // replaces a value already in the environment.
  setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1);
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  // PlatformSetup runs before the application object exists and stage 1 takes that object, so the
  // order is fixed.
  PlatformSetup();
  QGuiApplication app(argc, argv);
  PlatformSetupStage1(&app);
  return RUN_ALL_TESTS();
}

// The platform set-up and the surface pool, on Qt's offscreen platform
// (surfaces only: no context is made here).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <cstdlib>
#include <vector>

#include "../../../tests/kestrel_death.h"
#include "Core/private/qt/glPlatform.h"

using namespace Kestrel;

namespace {
QGuiApplication* app = nullptr;  // made by main; the pool is filled by the tests
}  // namespace

// Runs first in its own process: nothing has filled the pool yet.
TEST(KestrelSurfacePoolDeathTest, AcquireBeforeSetupAborts) {
  EXPECT_KESTREL_DEATH(_priv::OffscreenSurfacePoolAcquire(false),
                      "Platform resource not initialized, need call PlatformSetup in main");
}

TEST(KestrelSurfacePool, HandsOutEachKindInListOrder) {
  PlatformSetupStage1(app);
  PlatformSetupStage1(app);  // a second call changes nothing
  std::vector<QOffscreenSurface*> single;
  for (QOffscreenSurface* s = _priv::OffscreenSurfacePoolAcquire(false); s; s = _priv::OffscreenSurfacePoolAcquire(false))
    single.push_back(s);
  EXPECT_EQ(single.size(), 10u);
  std::vector<QOffscreenSurface*> multi;
  for (QOffscreenSurface* s = _priv::OffscreenSurfacePoolAcquire(true); s; s = _priv::OffscreenSurfacePoolAcquire(true))
    multi.push_back(s);
  EXPECT_EQ(multi.size(), 5u);
  for (QOffscreenSurface* s : single) _priv::OffscreenSurfacePoolRelease(s);
  for (QOffscreenSurface* s : single) EXPECT_EQ(_priv::OffscreenSurfacePoolAcquire(false), s);
  _priv::OffscreenSurfacePoolRelease(nullptr);
  for (QOffscreenSurface* s : single) _priv::OffscreenSurfacePoolRelease(s);
  for (QOffscreenSurface* s : multi) _priv::OffscreenSurfacePoolRelease(s);
}

TEST(KestrelSurfacePoolDeathTest, ReleaseMistakesAbort) {
  PlatformSetupStage1(app);
  EXPECT_KESTREL_DEATH(
      {
        QOffscreenSurface* s = _priv::OffscreenSurfacePoolAcquire(false);
        _priv::OffscreenSurfacePoolRelease(s);
        _priv::OffscreenSurfacePoolRelease(s);
      },
      "KESTREL ASSERT: item.isUsing");
  EXPECT_KESTREL_DEATH(
      {
        QOffscreenSurface foreign;
        _priv::OffscreenSurfacePoolRelease(&foreign);
      },
      "Surface not alloc by pool: 0x");
}

// The set-up runs once per process, so the null handle must reach a first
// call: the child starts the test binary afresh rather than forking a
// process whose set-up the earlier tests already ran.
TEST(KestrelPlatformSetupDeathTest, NullApplicationAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_KESTREL_DEATH(PlatformSetupStage1(nullptr), "KESTREL ASSERT: handle != nullptr");
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QGuiApplication application(argc, argv);
  app = &application;
  return RUN_ALL_TESTS();
}

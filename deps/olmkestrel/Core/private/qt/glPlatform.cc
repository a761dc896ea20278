/*
 * Sets the Qt attributes for OpenGL and keeps a fixed pool of offscreen surfaces made in advance.
 * PlatformSetupStage1 fills the pool, after which surfaces are lent out and handed back under the
 * pool's lock. Acquiring before the pool is filled or after it is discarded logs an error and
 * aborts. Setup, filling and discarding each take effect once per process.
 */
#include "Core/private/qt/glPlatform.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Core/Assertion.h"

namespace Kestrel {

namespace {

struct PoolItem {
  QOffscreenSurface* surface;
  bool multisample;
  bool isUsing;
};

struct SurfacePool {
  std::mutex lock;
  bool initialised = false;
  std::vector<PoolItem> items;
};

SurfacePool& Pool() {
  static SurfacePool* pool = new SurfacePool();  // lives until the process ends
  return *pool;
}

std::once_flag setupOnce, stage1Once, poolFillOnce, poolDiscardOnce;

// Call with pool.lock held, as the flag changes under it.
void requireInitialised(const SurfacePool& pool) {
  if (!pool.initialised) {
    Log::Error("Platform resource not initialized, need call PlatformSetup in main\n");
    std::abort();
  }
}

}  // namespace

void PlatformSetup() {
  // Qt expects this attribute to be set before the application object is created, so this has to
  // run ahead of that.
  std::call_once(setupOnce, [] { QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true); });
}

void PlatformSetupStage1(QCoreApplication* handle) {
  std::call_once(stage1Once, [handle] {
    o_assert(handle != nullptr);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity, true);
    _priv::OffscreenSurfacePoolSetup();
  });
}

namespace _priv {

void OffscreenSurfacePoolSetup() {
  std::call_once(poolFillOnce, [] {
    SurfacePool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    for (int i = 0; i < kOffscreenSurfacePoolSize; ++i) {
      auto* surface = new QOffscreenSurface(nullptr);
      surface->create();
      if (!surface->isValid()) {
        surface->destroy();
        delete surface;
        Log::Error("failed create offscreen surface, %d/%d\n", i, kOffscreenSurfacePoolSize);
        std::abort();
      }
      // The first third, rounded down, is marked multisample: in a pool of 10 that would be
      // surfaces 0 to 2.
      pool.items.push_back(PoolItem{surface, i < kOffscreenSurfacePoolSize / 3, false});
    }
    pool.initialised = true;
  });
}

QOffscreenSurface* OffscreenSurfacePoolAcquire(bool multisample) {
  SurfacePool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  requireInitialised(pool);
  for (PoolItem& item : pool.items) {
    if (!item.isUsing && item.multisample == multisample) {
      item.isUsing = true;
      return item.surface;
    }
  }
  // Null means that no surface of the wanted kind is free; the pool neither grows nor waits.
  return nullptr;
}

void OffscreenSurfacePoolRelease(QOffscreenSurface* surface) {
  if (!surface) return;
  SurfacePool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  requireInitialised(pool);
  for (PoolItem& item : pool.items) {
    if (item.surface == surface) {
      // Catches a surface that is released twice.
      o_assert(item.isUsing);
      item.isUsing = false;
      return;
    }
  }
  Log::Error("Surface not alloc by pool: %p\n", static_cast<void*>(surface));
  std::abort();
}

void OffscreenSurfacePoolDiscard() {
  std::call_once(poolDiscardOnce, [] {
    SurfacePool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    for (PoolItem& item : pool.items) {
      // Surfaces still lent out are deleted too, so their users must be done with them. The pool
      // cannot be filled again afterwards, because poolFillOnce is spent.
      item.surface->destroy();
      delete item.surface;
    }
    pool.items.clear();
    pool.initialised = false;
  });
}

}  // namespace _priv
}  // namespace Kestrel

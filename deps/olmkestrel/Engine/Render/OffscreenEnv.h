// A graphics environment on a pooled offscreen surface, built, used and torn
// down on one thread. Whether the Gfx came up is read through gfx()->IsValid().
#pragma once

#include <cstdint>

#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/Setup/GfxSetup.h"

// A declaration is enough, as this header handles the type only through pointers.
class QOpenGLContext;

namespace Kestrel {

// Each constructor sets up Core before Gfx, and the destructor discards them in reverse. The
// object owns its context, so pointers from gfx() and core() end with it.
class OffscreenEnv {
 public:
  explicit OffscreenEnv(bool msaa, AppContext* shareWith = nullptr, bool tolerant = false) {
    appContext = new AppContext();
    appContext->SetPlatformData(Ptr<PlatformData>(RefCounted::Create<PlatformData>()));
    appContext->core()->Setup();
    SetupGfx(appContext, msaa ? 4 : 1, shareWith, tolerant);
  }

  // An external handle of 0 keeps the 1 x 1 size whatever width and height say.
  OffscreenEnv(QOpenGLContext* shareContext, uint64_t externalHandle, int width, int height, bool withDepth,
               int sampleCount) {
    appContext = new AppContext();
    appContext->SetPlatformData(Ptr<PlatformData>(RefCounted::Create<PlatformData>()));
    appContext->core()->Setup();
    // Gfx is given its context before Setup runs, in both construction paths.
    appContext->gfx()->SetAppContext(appContext);
    setup = GfxSetup::Offscreen(shareContext);
    setup.SampleCount = sampleCount;
    // Without depth the format is set to the invalid one explicitly, so the result does not depend
    // on the default of the setup.
    setup.DepthFormat = withDepth ? PixelFormat::DEPTH : PixelFormat::InvalidPixelFormat;
    if (externalHandle != 0) {
      setup.Width = width;
      setup.Height = height;
    }
    appContext->gfx()->Setup(setup);
  }

  ~OffscreenEnv() {
    // Both modules are discarded while the context still exists, because deleting it destroys
    // them.
    gfx()->Discard();
    core()->Discard();
    delete appContext;
    appContext = nullptr;
  }

  OffscreenEnv(const OffscreenEnv&) = delete;
  OffscreenEnv& operator=(const OffscreenEnv&) = delete;

  // Does the Gfx half of the first constructor; Core and the platform record must already be in
  // place. The setup used is kept in the member for later reading.
  void SetupGfx(AppContext* ctx, int sampleCount, AppContext* shareWith, bool tolerant) {
    ctx->gfx()->SetAppContext(ctx);
    // Sharing is optional: with no other context, or one without a platform record, the share
    // pointer is null.
    QOpenGLContext* share = shareWith && shareWith->platformData() ? shareWith->platformData()->shareContext : nullptr;
    setup = GfxSetup::Offscreen(share);
    setup.DepthFormat = PixelFormat::DEPTH;
    setup.SampleCount = sampleCount;
    setup.TolerateSurfaceShortage = tolerant;
    ctx->gfx()->Setup(setup);
  }

  Kestrel::Gfx* gfx() const {
    o_assert(this->appContext);
    return appContext->gfx();
  }
  Kestrel::Core* core() const {
    o_assert(this->appContext);
    return appContext->core();
  }

  GfxSetup setup;
  AppContext* appContext = nullptr;
};

}  // namespace Kestrel

// Process-wide platform set-up around the Qt application object, and the
// pool of offscreen surfaces that environments borrow on their threads.
#pragma once

class QCoreApplication;
class QOffscreenSurface;

namespace Kestrel {

// Before the application object exists.
void PlatformSetup();
// Right after: fills the surface pool on the calling (GUI) thread.
void PlatformSetupStage1(QCoreApplication* handle);

namespace _priv {

constexpr int kOffscreenSurfacePoolSize = 15;

void OffscreenSurfacePoolSetup();
// The first free surface of that kind, or null when none is free.
QOffscreenSurface* OffscreenSurfacePoolAcquire(bool multisample);
void OffscreenSurfacePoolRelease(QOffscreenSurface* surface);
void OffscreenSurfacePoolDiscard();

}  // namespace _priv
}  // namespace Kestrel

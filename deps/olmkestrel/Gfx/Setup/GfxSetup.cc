/*
 * Builds ready-made GfxSetup values and converts one into a DisplayAttrs. The window and
 * fullscreen factories pass through sized(), so they differ only in the windowed flag and the
 * sample count, and other fields keep their class defaults.
 */
#include "Gfx/Setup/GfxSetup.h"

namespace Kestrel {

namespace {
GfxSetup sized(int32_t width, int32_t height, const String& title, bool windowed, int32_t samples) {
  GfxSetup s;
  s.Width = width;
  s.Height = height;
  s.Title = title;
  s.Windowed = windowed;
  s.SampleCount = samples;
  return s;
}
}  // namespace

GfxSetup GfxSetup::Window(int32_t w, int32_t h, const String& title) { return sized(w, h, title, true, 1); }
GfxSetup GfxSetup::Fullscreen(int32_t w, int32_t h, const String& title) { return sized(w, h, title, false, 1); }
GfxSetup GfxSetup::WindowMSAA4(int32_t w, int32_t h, const String& title) { return sized(w, h, title, true, 4); }
GfxSetup GfxSetup::FullscreenMSAA4(int32_t w, int32_t h, const String& title) {
  return sized(w, h, title, false, 4);
}

GfxSetup GfxSetup::Offscreen(QOpenGLContext* sharedContext) {
  GfxSetup s;
  // Drawing is not meant for a window here, so the size is a token 1 by 1 pixel.
  s.Width = 1;
  s.Height = 1;
  s.Windowed = true;
  s.IsOffscreen = true;
  s.Title = String();
  s.SharedContext = sharedContext;
  return s;
}

DisplayAttrs GfxSetup::GetDisplayAttrs() const {
  DisplayAttrs a;
  // Window and framebuffer get the same size, with DevicePixelRatio left at 1.0; a scaled display
  // would need its real values filled in afterwards.
  a.WindowWidth = a.FramebufferWidth = Width;
  a.WindowHeight = a.FramebufferHeight = Height;
  a.ColorPixelFormat = ColorFormat;
  a.DepthPixelFormat = DepthFormat;
  a.SampleCount = SampleCount;
  a.Windowed = Windowed;
  a.SwapInterval = SwapInterval;
  a.WindowTitle = Title;
  return a;
}

}  // namespace Kestrel

// The parameters a Gfx is set up with, and the record that describes a
// display or a begun pass.
#pragma once

#include "Core/String/String.h"
#include "Gfx/Setup/PassSetup.h"
#include "Resource/Id.h"

// Declared outside the namespace on purpose: inside Kestrel it would name a different class from
// Qt's.
class QOpenGLContext;

namespace Kestrel {

struct DisplayAttrs {
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t WindowPosX = 0;
  int32_t WindowPosY = 0;
  int32_t FramebufferWidth = 0;
  int32_t FramebufferHeight = 0;
  double DevicePixelRatio = 1.0;
  PixelFormat::Code ColorPixelFormat = PixelFormat::RGBA8;
  // Differs from the DEPTH default of GfxSetup. GetDisplayAttrs overwrites it, so this value shows
  // only in a record built directly.
  PixelFormat::Code DepthPixelFormat = PixelFormat::DEPTHSTENCIL;
  int32_t SampleCount = 1;
  bool Windowed = true;
  int32_t SwapInterval = 1;
  String WindowTitle;
};

class GfxSetup {
 public:
  static GfxSetup Window(int32_t width, int32_t height, const String& title = "Kestrel");
  static GfxSetup Fullscreen(int32_t width, int32_t height, const String& title = "Kestrel");
  static GfxSetup WindowMSAA4(int32_t width, int32_t height, const String& title = "Kestrel");
  static GfxSetup FullscreenMSAA4(int32_t width, int32_t height, const String& title = "Kestrel");
  static GfxSetup Offscreen(QOpenGLContext* sharedContext);
  DisplayAttrs GetDisplayAttrs() const;

  int32_t Width = 640;
  int32_t Height = 400;
  PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
  PixelFormat::Code DepthFormat = PixelFormat::DEPTH;
  int32_t SampleCount = 1;
  bool Windowed = true;
  bool IsOffscreen = false;  // the field "Offscreen"; the name is taken by the constructor
  int32_t SwapInterval = 1;
  String Title = "Kestrel";
  PassAction DefaultPassAction;
  // One pool size per resource type, indexed by the type code. The list has five values, so a
  // further type would silently get a pool size of 0 until one is added.
  int32_t ResourcePoolSize[GfxResourceType::NumResourceTypes] = {128, 128, 128, 128, 128};
  int32_t ResourceLabelStackCapacity = 256;
  int32_t ResourceRegistryCapacity = 256;
  // A borrowed pointer: copies of the setup share it and none deletes the context. Null, the
  // default, means that no context was given.
  QOpenGLContext* SharedContext = nullptr;
  bool TolerateSurfaceShortage = false;
};

}  // namespace Kestrel

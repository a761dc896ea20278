// An engine environment rendering through a Qt GL bridge into a view
// context of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <memory>
#include <vector>

#include "Core/Core.h"
#include "Core/private/qt/glQtBridge.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"

namespace bridge_test {

struct BridgeEnv : Kestrel::_priv::glQtBridge::App {
  Kestrel::AppContext* appContext() override { return &ctx; }
  bool initialise() override { return true; }
  void frame() override {}

  // The view is w x h; the display is set up at that size too unless a
  // set-up size is given.
  void Start(int w, int h, double ratio, int samples, int setupW = 0, int setupH = 0);
  ~BridgeEnv() override;
  // One frame cleared to the colour and presented.
  void Frame(const Kestrel::Color& c);
  // Reads the locked front framebuffer's texture in the view's context.
  bool ReadFront(std::vector<uint8_t>* pixels, int* w, int* h);

  Kestrel::AppContext ctx;
  std::unique_ptr<Kestrel::_priv::glQtBridge> bridge;
  QOffscreenSurface viewSurface;
  QOpenGLContext view;
};

}  // namespace bridge_test

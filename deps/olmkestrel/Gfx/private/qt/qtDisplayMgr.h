// The display of a Gfx over Qt: in offscreen mode a pooled surface with a
// context of its own, made current on the thread that sets it up; in bridge
// mode the context and double framebuffers of the Qt GL bridge that a
// window-embedded view attached to the context's platform record.
#pragma once

#include "Gfx/private/displayMgrBase.h"

class QOffscreenSurface;
class QSurface;
class QOpenGLContext;
class QOpenGLDebugLogger;
class QOpenGLFunctions_3_3_Core;

namespace Kestrel {
namespace _priv {

class glQtBridge;
class glDebugger;

class qtDisplayMgr : public displayMgrBase {
 public:
  ~qtDisplayMgr() override;

  void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) override;
  void DiscardDisplay() override;
  void Present();
  void glBindDefaultFramebuffer(unsigned int target);
  void CheckFramebufferSize();
  void ClearScreen(int value);
  // Logs the current context's OpenGL errors and portability issues as they
  // happen; the messages still held are dumped when the display goes.
  void SetupDebugLogger();
  bool HasDebugLogger() const { return debugLogger_ != nullptr; }
  QOpenGLContext* Context() const { return context; }
  // Makes the offscreen context current for the GL work of a discard when
  // another context is current on this thread (an environment made after
  // this one); DiscardDisplay makes that other one current again.
  void MakeCurrentForDiscard();

 private:
  void setupBridge(const GfxSetup& setup);
  void takeBridgeSize();

  glQtBridge* bridge_ = nullptr;
  int32_t bridgeFrameId = 0;
  QOpenGLDebugLogger* debugLogger_ = nullptr;
  glDebugger* debugger_ = nullptr;
  bool offscreen = false;
  QOpenGLContext* context = nullptr;
  QOffscreenSurface* surface = nullptr;
  QOpenGLFunctions_3_3_Core* funcs = nullptr;
  QOpenGLContext* currentBeforeDiscard = nullptr;
  QSurface* surfaceBeforeDiscard = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel

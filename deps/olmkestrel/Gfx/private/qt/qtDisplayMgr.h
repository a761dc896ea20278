// The display of a Gfx over Qt: in offscreen mode a pooled surface with a
// context of its own, made current on the thread that sets it up. (The
// bridge mode of window-embedded views comes with the Qt GL bridge.)
#pragma once

#include "Gfx/private/displayMgrBase.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace Kestrel {
namespace _priv {

class qtDisplayMgr : public displayMgrBase {
 public:
  ~qtDisplayMgr() override;

  void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) override;
  void DiscardDisplay() override;
  void Present();
  void glBindDefaultFramebuffer(unsigned int target);
  void CheckFramebufferSize();
  void ClearScreen(int value);
  QOpenGLContext* Context() const { return context; }

 private:
  bool offscreen = false;
  QOpenGLContext* context = nullptr;
  QOffscreenSurface* surface = nullptr;
  QOpenGLFunctions_3_3_Core* funcs = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel

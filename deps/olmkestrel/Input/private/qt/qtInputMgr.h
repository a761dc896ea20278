// The Qt input manager: translates the Qt mouse, wheel and key events a
// view passes on into the base's update operations, posted as closures to
// the context's Core. Closures posted before the manager was discarded do
// nothing when they run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Input/private/inputMgrBase.h"
#include "Input/private/qt/inputEventListener.h"

namespace Kestrel {
namespace _priv {

class glQtBridge;

class qtInputMgr : public inputMgrBase, public InputEventListener {
 public:
  qtInputMgr();
  ~qtInputMgr() override;

  void setupPlatform(const InputSetup& setup);
  void discardPlatform();

  // Kinds: 0 press, 1 release, 2 double click, 3 move, 4 wheel.
  void onMouseEvent(int32_t kind, QEvent* event) override;
  // Kinds: 0 press, 1 release.
  void onKeyEvent(int32_t kind, QKeyEvent* event) override;

  // The process-wide table from Qt key codes to engine key codes.
  static const std::map<int32_t, int32_t>& keyTable();
  // Engine key code of a Qt key; 0 for keys not in the table.
  static int32_t mapKey(int32_t qtKey);

  int32_t resetCallbackId = 0;

 private:
  // The bridge of the context's view, if it has one.
  glQtBridge* bridge() const;
  void post(std::function<void(qtInputMgr&)> update);
  // Logical coordinates to whole framebuffer pixels.
  void toPixels(int32_t x, int32_t y, float* out);

  // Revoked at discard: posted closures hold only a weak reference.
  std::shared_ptr<qtInputMgr*> token;
};

}  // namespace _priv
}  // namespace Kestrel

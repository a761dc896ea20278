// What receives the mouse and key events a Qt view passes on.
#pragma once

#include <cstdint>

class QEvent;
class QKeyEvent;

namespace Kestrel {
namespace _priv {

class InputEventListener {
 public:
  // kind: 0 press, 1 release, 2 double click, 3 move (a QMouseEvent), 4 wheel (a QWheelEvent).
  virtual void onMouseEvent(int32_t kind, QEvent* event) = 0;
  // kind: 0 press, 1 release.
  virtual void onKeyEvent(int32_t kind, QKeyEvent* event) = 0;

 protected:
  ~InputEventListener() = default;
};

}  // namespace _priv
}  // namespace Kestrel

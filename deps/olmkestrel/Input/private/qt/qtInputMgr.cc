/*
 * Turns Qt mouse, wheel and key events into calls of the base's update operations. An event
 * handler copies the few values it needs out of the Qt event and hands a closure to post(), which
 * queues it on the Core; pixel conversion, key lookup and state changes happen when that closure
 * runs. The shared token ties the closures to the manager: once discard or destruction empties it,
 * queued closures find nothing to lock and return.
 */
#include "Input/private/qt/qtInputMgr.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "Core/Core.h"
#include "Core/private/qt/glQtBridge.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"

namespace Kestrel {
namespace _priv {

namespace {

// Codes run from 1 to 120: 0 is left for unknown keys, and 120 is the last that fits the base's
// NumKeys of 121.
std::map<int32_t, int32_t> buildKeyTable() {
  std::map<int32_t, int32_t> t;
  t[Qt::Key_Space] = 1;
  t[Qt::Key_Apostrophe] = 2;
  t[Qt::Key_Comma] = 3;
  t[Qt::Key_Slash] = 6;
  t[Qt::Key_Semicolon] = 17;
  // Qt's letter codes are consecutive, so A gives 19 and Z 44, just below the 45 of the left
  // bracket.
  for (int k = 0; k < 26; ++k) t[Qt::Key_A + k] = 19 + k;
  t[Qt::Key_BracketLeft] = 45;
  t[Qt::Key_Backslash] = 46;
  t[Qt::Key_BracketRight] = 47;
  t[Qt::Key_QuoteLeft] = 48;
  const int32_t named[] = {Qt::Key_Escape,   Qt::Key_Return,   Qt::Key_Tab,        Qt::Key_Backspace,
                           Qt::Key_Insert,   Qt::Key_Delete,   Qt::Key_Right,      Qt::Key_Left,
                           Qt::Key_Down,     Qt::Key_Up,       Qt::Key_PageUp,     Qt::Key_PageDown,
                           Qt::Key_Home,     Qt::Key_End,      Qt::Key_CapsLock,   Qt::Key_ScrollLock,
                           Qt::Key_NumLock,  Qt::Key_Print,    Qt::Key_Pause};
  // The position in the array decides the code, from Escape at 51 to Pause at 69; reordering it
  // would renumber keys.
  for (int i = 0; i < 19; ++i) t[named[i]] = 51 + i;
  for (int k = 0; k < 25; ++k) t[Qt::Key_F1 + k] = 70 + k;
  for (int k = 0; k < 10; ++k) t[Qt::Key_0 + k] = 95 + k;
  t[Qt::Key_Period] = 105;
  t[Qt::Key_division] = 106;
  t[Qt::Key_Asterisk] = 107;
  t[Qt::Key_Multi_key] = 107;
  t[Qt::Key_Minus] = 108;
  t[Qt::Key_Plus] = 109;
  // In Qt this is the keypad's Enter; the main one is Key_Return, code 52 above.
  t[Qt::Key_Enter] = 110;
  t[Qt::Key_Equal] = 111;
  t[Qt::Key_Super_L] = 115;
  t[Qt::Key_Shift] = 116;
  t[Qt::Key_Control] = 117;
  t[Qt::Key_Alt] = 118;
  t[Qt::Key_Super_R] = 119;
  t[Qt::Key_Menu] = 120;
  return t;
}

// The results index the base's buttonState; -1 tells the caller to drop the event.
int32_t mapButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return -1;
  }
}

}  // namespace

const std::map<int32_t, int32_t>& qtInputMgr::keyTable() {
  static const std::map<int32_t, int32_t> table = buildKeyTable();  // filled once, thread-safe
  return table;
}

int32_t qtInputMgr::mapKey(int32_t qtKey) {
  const auto& t = keyTable();
  auto it = t.find(qtKey);
  return it == t.end() ? 0 : it->second;
}

qtInputMgr::qtInputMgr() : token(std::make_shared<qtInputMgr*>(this)) {}

// Covers a manager destroyed without a discard.
qtInputMgr::~qtInputMgr() { std::atomic_store(&token, std::shared_ptr<qtInputMgr*>()); }

void qtInputMgr::setupPlatform(const InputSetup& setup) {
  inputMgrBase::setup(setup);
  // Fills the table now instead of at the first key event.
  keyTable();
  keyboard.attached = true;
  mouse.attached = true;
  if (glQtBridge* bridge = this->bridge()) bridge->setInputListener(this);
  // Clears the per-frame state after each frame. The callback holds a plain this, so
  // discardPlatform() must remove it.
  resetCallbackId = core().PostRunLoop()->Add([this] { reset(); });
}

void qtInputMgr::discardPlatform() {
  // An id of 0 means nothing is registered, which also lets discard run twice.
  if (resetCallbackId != 0 && core().IsValid()) core().PostRunLoop()->Remove(resetCallbackId);
  resetCallbackId = 0;
  glQtBridge* bridge = this->bridge();
  // Another manager may have registered itself since; its registration must stay.
  if (bridge && bridge->getInputListener() == this) bridge->setInputListener(nullptr);
  std::atomic_store(&token, std::shared_ptr<qtInputMgr*>());
  inputMgrBase::discard();
}

glQtBridge* qtInputMgr::bridge() const {
  return appContext && appContext->platformData() ? appContext->platformData()->bridge : nullptr;
}

void qtInputMgr::post(std::function<void(qtInputMgr&)> update) {
  // The atomic load pairs with the atomic stores that empty the token, so another thread may do so
  // meanwhile.
  std::weak_ptr<qtInputMgr*> weak = std::atomic_load(&token);
  if (weak.expired()) return;
  core().PostClosure(
      [weak, update = std::move(update)] {
        if (auto alive = weak.lock()) update(**alive);
      },
      0);
}

// Rounds halves away from zero: at a ratio of 1.5, x = 3 gives 4.5 and so pixel 5.
void qtInputMgr::toPixels(int32_t x, int32_t y, float* out) {
  const double ratio = gfx().DisplayAttrs().DevicePixelRatio;
  out[0] = static_cast<float>(static_cast<int32_t>(std::round(x * ratio)));
  out[1] = static_cast<float>(static_cast<int32_t>(std::round(y * ratio)));
}

void qtInputMgr::onMouseEvent(int32_t kind, QEvent* event) {
  if (kind == 4) {
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    if (delta.x() == 0 && delta.y() == 0) return;
    // Qt reports 120 per notch of a common wheel, so a delta of 60 becomes 0.5.
    const float scroll[2] = {static_cast<float>(delta.x() / 120.0), static_cast<float>(delta.y() / 120.0)};
    post([s0 = scroll[0], s1 = scroll[1]](qtInputMgr& m) {
      const float s[2] = {s0, s1};
      m.onMouseScroll(s);
    });
    return;
  }
  auto* me = static_cast<QMouseEvent*>(event);
  if (kind == 3) {
    const QPoint p = me->pos();
    post([x = p.x(), y = p.y()](qtInputMgr& m) {
      float pos[2];
      m.toPixels(x, y, pos);
      m.onMouseMove(pos);
    });
    return;
  }
  if (kind < 0 || kind > 2) return;
  const int32_t button = mapButton(me->button());
  if (button < 0) return;
  // A double click carries no position over; the last recorded one stands.
  if (kind == 2) {
    post([button](qtInputMgr& m) { m.onMouseDoubleClick(button); });
    return;
  }
  const QPoint p = me->pos();
  post([kind, button, x = p.x(), y = p.y()](qtInputMgr& m) {
    // Set before the button operation, so that a press or drag starts where this event happened;
    // no MouseMove is sent for it.
    m.toPixels(x, y, m.mouse.position);
    if (kind == 0)
      m.onMouseButtonDown(button);
    else
      m.onMouseButtonUp(button);
  });
}

void qtInputMgr::onKeyEvent(int32_t kind, QKeyEvent* event) {
  if (kind != 0 && kind != 1) return;
  post([kind, qtKey = event->key()](qtInputMgr& m) {
    const int32_t key = mapKey(qtKey);
    if (kind == 0)
      m.onKeyDown(key);
    else
      m.onKeyUp(key);
  });
}

}  // namespace _priv
}  // namespace Kestrel

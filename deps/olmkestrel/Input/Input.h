// The input module of an application context: the state callers query
// during a frame and the events delivered to subscribed handlers. It has no
// manager (IsValid false) until Setup.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Core/String/StringAtom.h"
#include "Input/InputEvent.h"
#include "Input/InputSetup.h"

namespace Kestrel {

class AppContext;
namespace _priv {
// Only declared here, so users of this header don't depend on the manager's definition. Code that
// destroys or reads it needs the full type and so sits in Input.cc.
class inputMgr;
}

class Input {
 public:
  using Handler = std::function<void(const InputEvent&)>;
  using MouseButtonHook = std::function<int32_t(const InputEvent&)>;

  Input();
  ~Input();
  // The object is the sole owner of its manager, so it can't be copied.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // May be called again: the manager in place is discarded first, along with its subscriptions.
  void Setup(AppContext* context, const InputSetup& setup);
  void Discard();
  bool IsValid() const { return mgr != nullptr; }

  // Keep the returned id, as Unsubscribe needs it. An id of 0 means nothing was subscribed because
  // there is no manager.
  int32_t Subscribe(Handler handler);
  void Unsubscribe(int32_t id);
  void SetMouseButtonHook(MouseButtonHook hook);
  void ClearMouseButtonHook();

  bool HasKeyboard() const;
  // Held is a lasting state, while the went-down, went-up and repeated queries report changes.
  bool IsKeyHeld(int32_t key) const;
  bool KeyWentDown(int32_t key) const;
  bool KeyWentUp(int32_t key) const;
  bool KeyRepeated(int32_t key) const;
  bool AnyKeyHeld() const;
  bool AnyKeyWentDown() const;
  bool AnyKeyWentUp() const;
  bool AnyKeyRepeated() const;
  const uint16_t* TypedText() const;

  bool HasMouse() const;
  bool IsMouseButtonHeld(int32_t button) const;
  bool MouseButtonWentDown(int32_t button) const;
  bool MouseButtonWentUp(int32_t button) const;
  // These return pairs of x and y. Don't keep the pointers across Setup or Discard, since the
  // manager they come from is destroyed there.
  const float* MousePosition() const;
  const float* MouseMovement() const;
  const float* MouseScroll() const;

  void AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping);
  bool HasGamepad(int32_t index) const;
  StringAtom GamepadId(int32_t index) const;
  // Takes a logical button or axis of GamepadMapping, while the raw queries below take device
  // numbers.
  bool IsGamepadButtonHeld(int32_t index, int32_t button) const;
  bool GamepadButtonWentDown(int32_t index, int32_t button) const;
  bool GamepadButtonWentUp(int32_t index, int32_t button) const;
  float GamepadAxis(int32_t index, int32_t axis) const;
  bool IsGamepadRawButtonHeld(int32_t index, int32_t bit) const;
  bool GamepadRawButtonWentDown(int32_t index, int32_t bit) const;
  bool GamepadRawButtonWentUp(int32_t index, int32_t bit) const;
  float GamepadRawAxis(int32_t index, int32_t axis) const;

  bool HasTouchpad() const;
  bool IsTouching() const;
  bool WasTapped() const;
  bool WasDoubleTapped() const;
  bool PanningStarted() const;
  bool IsPanning() const;
  bool PanningEnded() const;
  bool PinchingStarted() const;
  bool IsPinching() const;
  bool PinchingEnded() const;
  // The index is the touch point, 0 or 1.
  const float* TouchPosition(int32_t index) const;
  const float* TouchMovement(int32_t index) const;
  const float* TouchStartPosition(int32_t index) const;

  bool HasSensors() const;
  const float* SensorAcceleration() const;
  const float* SensorYawPitchRoll() const;

  // The manager, for the platform glue and tests; null while not set up.
  _priv::inputMgr* Manager() const { return mgr.get(); }

 private:
  // The manager lives on the engine heap.
  struct mgrDeleter {
    // Defined out of line because the manager's type is incomplete here.
    void operator()(_priv::inputMgr* m) const;
  };
  std::unique_ptr<_priv::inputMgr, mgrDeleter> mgr;
  // Not owned, and left as it was by Discard.
  AppContext* appContext = nullptr;
};

}  // namespace Kestrel

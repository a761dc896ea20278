// The platform-neutral input manager: device state, gesture detection,
// velocity tracking, event building and dispatch. A platform manager only
// translates its events into the update operations.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>

#include "Core/Containers/Map.h"
#include "Core/String/StringAtom.h"
#include "Input/InputEvent.h"
#include "Input/InputSetup.h"
#include "Input/private/VelocityTracker.h"
#include "Input/private/gestureDetectors.h"

namespace Kestrel {

// Names that are used below only through pointers and references, so no full definitions are
// needed here.
class AppContext;
class Core;
class Gfx;

namespace _priv {

// Platform gesture record.
struct gestureEvent {
  // The kinds are distinct bits, but a record names a single one: a record of kind 3 sends no
  // event, and neither does a pan of phase 3.
  enum Kind : int32_t { Pan = 1, Pinch = 2, Touch = 4 };
  enum Phase : int32_t { Began = 1, Changed = 2, Finished = 4 };
  int32_t kind = 0;
  int32_t phase = 0;
  float position[2] = {0, 0};
  float delta[2] = {0, 0};
  float velocity[2] = {0, 0};
  uint64_t data = 0;
  float scale = 1.0f;
};

// The device state is public because others write it directly: the Qt manager sets the mouse
// position itself before it reports a button.
class inputMgrBase {
 public:
  // Key codes run from 0 to 120. Setting a bit outside that range makes the bitset throw
  // std::out_of_range, so 121 and -1 are refused before an event goes out.
  static constexpr int NumKeys = 121;
  static constexpr int MaxNumGamepads = 4;
  using Handler = std::function<void(const InputEvent&)>;
  using MouseButtonHook = std::function<int32_t(const InputEvent&)>;

  inputMgrBase();
  virtual ~inputMgrBase() = default;
  // The devices hold the address of the callbacks.
  inputMgrBase(const inputMgrBase&) = delete;
  inputMgrBase& operator=(const inputMgrBase&) = delete;

  void setup(const InputSetup& setup);
  // Clears only the flag; handlers and device state stay, so a platform manager undoes its own
  // registrations first.
  void discard() { valid = false; }
  bool isValid() const { return valid; }
  Kestrel::Gfx& gfx();
  Kestrel::Core& core();

  void onKeyDown(int32_t key);
  void onKeyUp(int32_t key);
  void onKeyRepeat(int32_t key);
  void onCharacter(uint16_t c);
  void onMouseMove(const float* pos);
  void onMouseMoveTo(const float* pos, const float* movement);
  void onMouseMoveBy(const float* movement);
  // The three button operations answer with what the hook returns, or 0 when no hook is set.
  int32_t onMouseButtonDown(int32_t button);
  int32_t onMouseButtonUp(int32_t button);
  int32_t onMouseDoubleClick(int32_t button);
  void onMouseScroll(const float* scroll);
  void onTouchEvent(const touchEvent& event);
  void onGestureEvent(const gestureEvent& event);
  void reset();
  void addGamepadMapping(const StringAtom& id, const GamepadMapping& mapping);
  GamepadMapping lookupGamepadMapping(const StringAtom& id) const;

  // Ids count up from 1. A handler may subscribe or unsubscribe while an event is being delivered;
  // one added then first sees the next event.
  int32_t subscribe(Handler handler);
  void unsubscribe(int32_t id);

  // Where the events of a device go: the handlers by id and the hook.
  struct callbackState {
    int32_t uniqueIdCounter = 0;
    Map<int32_t, Handler> handlers;
    MouseButtonHook mouseButtonHook;
  };

  struct keyboardState {
    bool attached = false;
    callbackState* sink = nullptr;
    // "down" lasts until the end-of-frame reset, while "pressed" outlives it for as long as the
    // key is held.
    std::bitset<NumKeys> down, up, pressed, repeat;
    int32_t textCount = 0;
    // Room for 128 characters and a closing zero. A 129th character in one frame still sends its
    // event but is not stored.
    uint16_t text[129] = {};
  } keyboard;
  struct mouseState {
    bool attached = false;
    float position[2] = {0, 0};
    float movement[2] = {0, 0};
    float scroll[2] = {0, 0};
    float dragStartPosition[2] = {0, 0};
    bool dragging = false;
    callbackState* sink = nullptr;
    // One entry per button: 0 left, 1 middle, 2 right.
    uint8_t buttonState[3] = {0, 0, 0};
    VelocityTracker velocityTracker{"int2"};
  } mouse;
  struct touchpadState {
    bool attached = false;
    // The first index is the finger, the second the axis.
    float position[2][2] = {{0, 0}, {0, 0}};
    float movement[2][2] = {{0, 0}, {0, 0}};
    float startPosition[2][2] = {{0, 0}, {0, 0}};
    bool touching = false, tapped = false, doubleTapped = false, panningStarted = false, panning = false,
         panningEnded = false, pinchingStarted = false, pinching = false, pinchingEnded = false;
    callbackState* sink = nullptr;
    int64_t time = 0;
    VelocityTracker velocityTracker{"int2"};
  } touchpad;
  struct sensorState {
    bool attached = false;
    float acceleration[3] = {0, -9.80665f, 0};
    float yawPitchRoll[3] = {0, 0, 0};
  } sensors;
  struct gamepadState {
    bool attached = false;
    StringAtom id;
    // Bit n stands for raw button n, before the mapping is applied: 1u << 4 is raw button 4.
    uint32_t down = 0, up = 0, pressed = 0;
    float axes[16] = {};
    GamepadMapping mapping;
  } gamepads[MaxNumGamepads];

  bool valid = false;
  InputSetup inputSetup;
  callbackState callbacks;
  // Both taps use one detector type; the double tap needs its numRequiredTaps set to 2.
  _priv::tapDetector tapDetector;
  _priv::tapDetector doubleTapDetector;
  _priv::panDetector panDetector;
  _priv::pinchDetector pinchDetector;
  // Answers for ids without a mapping of their own. The id "__default" sets this field and adds no
  // entry to the map.
  GamepadMapping defaultGamepadMapping;
  Map<StringAtom, GamepadMapping> gamepadMappings;
  AppContext* appContext = nullptr;

 private:
  static void notify(const callbackState& sink, const InputEvent& event);
  int32_t notifyButton(const InputEvent& event);
  InputEvent makeEvent(InputEvent::Type type) const;
  void mouseMoved();
  // A release for which the tracker has no velocity sends no Fling.
  void sendFling(const callbackState& sink, InputEvent& event, VelocityTracker& tracker, const float* up,
                 const float* down, bool logMissing);
};

}  // namespace _priv
}  // namespace Kestrel

/*
 * Answers input queries and manages event subscriptions by passing each call to one manager
 * object, which Setup creates and Discard destroys. Queries read the state that the manager holds
 * and change nothing themselves. Before Setup and after Discard there is no manager, and a query
 * then gives false, zero, an empty id or a pointer to constant zeros, so callers need no check of
 * their own. Indices are tested before they reach an array or a shift. Handlers, hooks and gamepad
 * mappings belong to the manager, so they have to be added after Setup and are gone after the next
 * Setup or Discard.
 */
#include "Input/Input.h"

#include <new>

#include "Core/Memory/Memory.h"
#include "Input/private/inputMgr.h"

namespace Kestrel {

namespace {
// Stand in for manager state while there is none, so the pointer queries never return null for a
// missing manager.
const float zero2[2] = {0, 0};
const float zero3[3] = {0, 0, 0};
// An empty text: the terminator alone.
const uint16_t noText[1] = {0};
bool inRange(int32_t v, int32_t n) { return v >= 0 && v < n; }
}  // namespace

Input::Input() = default;

// The platform side has to be shut down before the memory goes; letting the unique_ptr free the
// manager alone would skip discardPlatform.
Input::~Input() {
  if (mgr) Discard();
}

// Undoes the placement new in Setup: the destructor is called by hand and the block goes back to
// the engine heap. A plain delete would hand it to the wrong allocator.
void Input::mgrDeleter::operator()(_priv::inputMgr* m) const {
  m->~inputMgr();
  Memory::Free(m);
}

void Input::Setup(AppContext* context, const InputSetup& setup) {
  // A manager still set up would leave its end-of-frame callback and its
  // bridge registration pointing at freed memory.
  Discard();
  appContext = context;
  mgr.reset(new (Memory::Alloc(static_cast<int32_t>(sizeof(_priv::inputMgr)))) _priv::inputMgr());
  mgr->appContext = context;
  // Runs last, when the manager is already owned by mgr and knows its context.
  mgr->setupPlatform(setup);
}

// The hook is dropped first, so it can't be called while the platform side shuts down, and the
// memory goes last because discardPlatform still needs the manager. A second call finds no manager
// and returns.
void Input::Discard() {
  if (!mgr) return;
  mgr->callbacks.mouseButtonHook = nullptr;
  mgr->discardPlatform();
  mgr.reset();
}

// Without a manager the handler is dropped and the id is 0.
int32_t Input::Subscribe(Handler handler) { return mgr ? mgr->subscribe(std::move(handler)) : 0; }
void Input::Unsubscribe(int32_t id) {
  if (mgr) mgr->unsubscribe(id);
}
void Input::SetMouseButtonHook(MouseButtonHook hook) {
  if (mgr) mgr->callbacks.mouseButtonHook = std::move(hook);
}
void Input::ClearMouseButtonHook() {
  if (mgr) mgr->callbacks.mouseButtonHook = nullptr;
}

bool Input::HasKeyboard() const { return mgr && mgr->keyboard.attached; }
// Valid keys are 0 to 120; others answer false before the key set is touched. Held, down, up and
// repeat are four separate sets with the same indexing.
bool Input::IsKeyHeld(int32_t key) const { return mgr && inRange(key, 121) && mgr->keyboard.pressed.test(key); }
bool Input::KeyWentDown(int32_t key) const { return mgr && inRange(key, 121) && mgr->keyboard.down.test(key); }
bool Input::KeyWentUp(int32_t key) const { return mgr && inRange(key, 121) && mgr->keyboard.up.test(key); }
bool Input::KeyRepeated(int32_t key) const { return mgr && inRange(key, 121) && mgr->keyboard.repeat.test(key); }
bool Input::AnyKeyHeld() const { return mgr && mgr->keyboard.pressed.any(); }
bool Input::AnyKeyWentDown() const { return mgr && mgr->keyboard.down.any(); }
bool Input::AnyKeyWentUp() const { return mgr && mgr->keyboard.up.any(); }
bool Input::AnyKeyRepeated() const { return mgr && mgr->keyboard.repeat.any(); }
const uint16_t* Input::TypedText() const { return mgr ? mgr->keyboard.text : noText; }

bool Input::HasMouse() const { return mgr && mgr->mouse.attached; }
// Each button keeps three flags in one value: 1 for went down, 2 for went up, 4 for held. A state
// of 5 means that the button went down and is held. Buttons are 0 to 2, so InputEvent::NoButton
// (4) answers false.
bool Input::IsMouseButtonHeld(int32_t b) const { return mgr && inRange(b, 3) && (mgr->mouse.buttonState[b] & 4); }
bool Input::MouseButtonWentDown(int32_t b) const { return mgr && inRange(b, 3) && (mgr->mouse.buttonState[b] & 1); }
bool Input::MouseButtonWentUp(int32_t b) const { return mgr && inRange(b, 3) && (mgr->mouse.buttonState[b] & 2); }
const float* Input::MousePosition() const { return mgr ? mgr->mouse.position : zero2; }
const float* Input::MouseMovement() const { return mgr ? mgr->mouse.movement : zero2; }
const float* Input::MouseScroll() const { return mgr ? mgr->mouse.scroll : zero2; }

void Input::AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping) {
  if (mgr) mgr->addGamepadMapping(id, mapping);
}
bool Input::HasGamepad(int32_t i) const { return mgr && inRange(i, 4) && mgr->gamepads[i].attached; }
StringAtom Input::GamepadId(int32_t i) const { return mgr && inRange(i, 4) ? mgr->gamepads[i].id : StringAtom(); }

namespace {
// Turns a logical button into a bit of the given mask through the gamepad's mapping. With
// Buttons[3] = 5, button 3 is set when the mask contains 0x20. An unmapped button holds -1 and
// answers false; the upper check keeps the shift below 32, beyond which it is undefined.
bool mappedBit(const _priv::inputMgrBase::gamepadState& g, int32_t button, uint32_t mask) {
  if (!inRange(button, GamepadMapping::NumButtons)) return false;
  const int32_t bit = g.mapping.Buttons[button];
  return bit >= 0 && bit < 32 && (mask & (1u << bit));
}
}  // namespace

bool Input::IsGamepadButtonHeld(int32_t i, int32_t b) const {
  return mgr && inRange(i, 4) && mappedBit(mgr->gamepads[i], b, mgr->gamepads[i].pressed);
}
bool Input::GamepadButtonWentDown(int32_t i, int32_t b) const {
  return mgr && inRange(i, 4) && mappedBit(mgr->gamepads[i], b, mgr->gamepads[i].down);
}
bool Input::GamepadButtonWentUp(int32_t i, int32_t b) const {
  return mgr && inRange(i, 4) && mappedBit(mgr->gamepads[i], b, mgr->gamepads[i].up);
}
float Input::GamepadAxis(int32_t i, int32_t axis) const {
  if (!mgr || !inRange(i, 4) || !inRange(axis, GamepadMapping::NumAxes)) return 0;
  const auto& g = mgr->gamepads[i];
  const GamepadMapping::Axis& a = g.mapping.Axes[axis];
  if (!inRange(a.Index, 16)) return 0;
  return g.axes[a.Index] * a.Scale + a.Bias;
}
// The raw queries bypass the mapping: bit and axis numbers are the device's own, 0 to 31 and 0 to
// 15.
bool Input::IsGamepadRawButtonHeld(int32_t i, int32_t bit) const {
  return mgr && inRange(i, 4) && inRange(bit, 32) && (mgr->gamepads[i].pressed & (1u << bit));
}
bool Input::GamepadRawButtonWentDown(int32_t i, int32_t bit) const {
  return mgr && inRange(i, 4) && inRange(bit, 32) && (mgr->gamepads[i].down & (1u << bit));
}
bool Input::GamepadRawButtonWentUp(int32_t i, int32_t bit) const {
  return mgr && inRange(i, 4) && inRange(bit, 32) && (mgr->gamepads[i].up & (1u << bit));
}
float Input::GamepadRawAxis(int32_t i, int32_t axis) const {
  return mgr && inRange(i, 4) && inRange(axis, 16) ? mgr->gamepads[i].axes[axis] : 0;
}

bool Input::HasTouchpad() const { return mgr && mgr->touchpad.attached; }
bool Input::IsTouching() const { return mgr && mgr->touchpad.touching; }
bool Input::WasTapped() const { return mgr && mgr->touchpad.tapped; }
bool Input::WasDoubleTapped() const { return mgr && mgr->touchpad.doubleTapped; }
bool Input::PanningStarted() const { return mgr && mgr->touchpad.panningStarted; }
bool Input::IsPanning() const { return mgr && mgr->touchpad.panning; }
bool Input::PanningEnded() const { return mgr && mgr->touchpad.panningEnded; }
bool Input::PinchingStarted() const { return mgr && mgr->touchpad.pinchingStarted; }
bool Input::IsPinching() const { return mgr && mgr->touchpad.pinching; }
bool Input::PinchingEnded() const { return mgr && mgr->touchpad.pinchingEnded; }
// Two touch points are tracked, so the index is 0 or 1; another index gives zeros, which look the
// same as a touch at the origin.
const float* Input::TouchPosition(int32_t i) const {
  return mgr && inRange(i, 2) ? mgr->touchpad.position[i] : zero2;
}
const float* Input::TouchMovement(int32_t i) const {
  return mgr && inRange(i, 2) ? mgr->touchpad.movement[i] : zero2;
}
const float* Input::TouchStartPosition(int32_t i) const {
  return mgr && inRange(i, 2) ? mgr->touchpad.startPosition[i] : zero2;
}

bool Input::HasSensors() const { return mgr && mgr->sensors.attached; }
const float* Input::SensorAcceleration() const { return mgr ? mgr->sensors.acceleration : zero3; }
const float* Input::SensorYawPitchRoll() const { return mgr ? mgr->sensors.yawPitchRoll : zero3; }

}  // namespace Kestrel

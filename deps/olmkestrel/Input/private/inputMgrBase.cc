/*
 * Turns raw keyboard, mouse, touch and gesture callbacks into InputEvents for the subscribed
 * handlers, and keeps device state alongside. The on... methods record what happened and send
 * events through the device's sink. Touches pass through the gesture detectors first, and pans
 * from mouse or touch also feed a velocity tracker that can add a fling at the end. setup()
 * supplies the tap counts and feature switches that onTouchEvent reads, so it has to run before
 * touches arrive. reset() wipes the momentary flags and leaves lasting state such as held keys.
 */
#include "Input/private/inputMgrBase.h"

#include <stdexcept>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Core/Time/Clock.h"
#include "Engine/Render/AppContext.h"

namespace Kestrel {
namespace _priv {

namespace {

void set2(float* dst, const float* src) {
  dst[0] = src[0];
  dst[1] = src[1];
}

// Separate bits, so one byte can tell of a click that began and ended between two resets: down
// gives 1|4 = 5, up clears 4 and adds 2 for 3, and reset() brings it to 0.
constexpr uint8_t WentDown = 1, WentUp = 2, Held = 4;

// The key operations refuse a code outside the key bits before touching them.
void checkKey(int32_t key) {
  if (key < 0 || key >= inputMgrBase::NumKeys) throw std::out_of_range("invalid bitset<N> position");
}

}  // namespace

// All three devices start with this manager's own callbacks as their sink, so one subscribe()
// hears keyboard, mouse and touch.
inputMgrBase::inputMgrBase() { keyboard.sink = mouse.sink = touchpad.sink = &callbacks; }

Kestrel::Gfx& inputMgrBase::gfx() {
  o_assert(this->appContext);
  return *appContext->gfx();
}

Kestrel::Core& inputMgrBase::core() {
  o_assert(this->appContext);
  return *appContext->core();
}

// Mappings go through addGamepadMapping, so a "__default" entry in the setup replaces the fallback
// and a repeated id keeps its last value.
void inputMgrBase::setup(const InputSetup& setup) {
  tapDetector.numRequiredTaps = 1;
  doubleTapDetector.numRequiredTaps = 2;
  valid = true;
  inputSetup = setup;
  for (const auto& entry : setup.GamepadMappings) addGamepadMapping(entry.key, entry.value);
}

void inputMgrBase::addGamepadMapping(const StringAtom& id, const GamepadMapping& mapping) {
  // The fallback lives outside the map, and lookupGamepadMapping hands it out for ids that have no
  // entry.
  if (id == "__default") {
    defaultGamepadMapping = mapping;
    return;
  }
  // An existing id is overwritten in place, so an id never gets a second entry here.
  const int32_t at = gamepadMappings.FindIndex(id);
  if (at == InvalidIndex)
    gamepadMappings.Add(id, mapping);
  else
    gamepadMappings.ValueAtIndex(at) = mapping;
}

GamepadMapping inputMgrBase::lookupGamepadMapping(const StringAtom& id) const {
  const int32_t at = gamepadMappings.FindIndex(id);
  return at == InvalidIndex ? defaultGamepadMapping : gamepadMappings.ValueAtIndex(at);
}

int32_t inputMgrBase::subscribe(Handler handler) {
  // The counter only goes up and unsubscribe() does not turn it back, so a stale id does not come
  // to mean a newer handler.
  const int32_t id = ++callbacks.uniqueIdCounter;
  callbacks.handlers.Add(id, handler);
  return id;
}

void inputMgrBase::unsubscribe(int32_t id) { callbacks.handlers.Erase(id); }

void inputMgrBase::notify(const callbackState& sink, const InputEvent& event) {
  // A copy: handlers may subscribe or unsubscribe while the event travels.
  const Map<int32_t, Handler> handlers = sink.handlers;
  // Because of the copy, a handler removed during the loop still gets this event, and one added
  // during it first hears the next.
  for (const auto& entry : handlers) entry.value(event);
}

// Subscribers hear the event before the hook runs. The hook's answer becomes the result of the
// button methods, with 0 when no hook is set.
int32_t inputMgrBase::notifyButton(const InputEvent& event) {
  notify(*mouse.sink, event);
  return mouse.sink->mouseButtonHook ? mouse.sink->mouseButtonHook(event) : 0;
}

InputEvent inputMgrBase::makeEvent(InputEvent::Type type) const {
  InputEvent e;
  e.type = type;
  e.time = Clock::Now();
  return e;
}

// down marks the moment and lasts until reset(), while pressed lasts until onKeyUp. The key is
// checked first, so a bad code throws before any state changes or event goes out.
void inputMgrBase::onKeyDown(int32_t key) {
  checkKey(key);
  keyboard.down.set(static_cast<size_t>(key));
  keyboard.pressed.set(static_cast<size_t>(key));
  InputEvent e = makeEvent(InputEvent::KeyDown);
  e.key = key;
  notify(*keyboard.sink, e);
}

void inputMgrBase::onKeyUp(int32_t key) {
  checkKey(key);
  // down is left set, so a key struck and released between two resets shows both down and up,
  // though pressed is already off.
  keyboard.up.set(static_cast<size_t>(key));
  keyboard.pressed.reset(static_cast<size_t>(key));
  InputEvent e = makeEvent(InputEvent::KeyUp);
  e.key = key;
  notify(*keyboard.sink, e);
}

void inputMgrBase::onKeyRepeat(int32_t key) {
  checkKey(key);
  keyboard.repeat.set(static_cast<size_t>(key));
  InputEvent e = makeEvent(InputEvent::KeyRepeat);
  e.key = key;
  notify(*keyboard.sink, e);
}

void inputMgrBase::onCharacter(uint16_t c) {
  // Holds up to 128 characters plus the closing 0, so text needs 129 entries. Further characters
  // are left out of the buffer but still go out as events.
  if (keyboard.textCount < 128) {
    keyboard.text[keyboard.textCount++] = c;
    keyboard.text[keyboard.textCount] = 0;
  }
  InputEvent e = makeEvent(InputEvent::Character);
  e.wchar = c;
  notify(*keyboard.sink, e);
}

void inputMgrBase::onMouseMove(const float* pos) {
  // The difference must be taken before position is overwritten: from (10,10) to (13,8) the
  // movement is (3,-2).
  mouse.movement[0] = pos[0] - mouse.position[0];
  mouse.movement[1] = pos[1] - mouse.position[1];
  set2(mouse.position, pos);
  mouseMoved();
}

void inputMgrBase::onMouseMoveTo(const float* pos, const float* movement) {
  set2(mouse.position, pos);
  set2(mouse.movement, movement);
  mouseMoved();
}

// Position stays as it was, so the resulting events pair the old position with the new movement.
void inputMgrBase::onMouseMoveBy(const float* movement) {
  set2(mouse.movement, movement);
  mouseMoved();
}

// Shared tail of the three move methods, which must have set position and movement first. The
// first move with button 0 held starts a pan, with no minimum distance, and later ones continue
// it. Press at (5,5), move to (8,5): PanningStarted with start (5,5). Move on to (9,5): Panning
// with movement (1,0).
void inputMgrBase::mouseMoved() {
  InputEvent move = makeEvent(InputEvent::MouseMove);
  set2(move.mousePosition, mouse.position);
  set2(move.mouseMovement, mouse.movement);
  notify(*mouse.sink, move);
  if (mouse.dragging) {
    InputEvent pan = makeEvent(InputEvent::Panning);
    set2(pan.touchPosition[0], mouse.position);
    set2(pan.touchStartPosition[0], mouse.dragStartPosition);
    set2(pan.touchMovement[0], mouse.movement);
    notify(*mouse.sink, pan);
    mouse.velocityTracker.addMovement(pan);
  } else if (mouse.buttonState[0] & Held) {
    mouse.dragging = true;
    InputEvent start = makeEvent(InputEvent::PanningStarted);
    set2(start.touchPosition[0], mouse.position);
    set2(start.touchStartPosition[0], mouse.dragStartPosition);
    notify(*mouse.sink, start);
    mouse.velocityTracker.addMovement(start);
  }
}

int32_t inputMgrBase::onMouseButtonDown(int32_t button) {
  if (button == 0) {
    // A press while a drag is still marked means its release never arrived, so the old pan is
    // cancelled before a new start position is taken.
    if (mouse.dragging) {
      InputEvent cancel = makeEvent(InputEvent::PanningCancelled);
      notify(*mouse.sink, cancel);
      mouse.velocityTracker.addMovement(cancel);
    }
    set2(mouse.dragStartPosition, mouse.position);
    mouse.dragging = false;
  }
  // Other button numbers keep no state, since buttonState is used for 0 to 2 only, but their
  // events still go out.
  if (button >= 0 && button < 3) mouse.buttonState[button] |= WentDown | Held;
  InputEvent e = makeEvent(InputEvent::MouseButtonDown);
  e.button = button;
  return notifyButton(e);
}

// Reuses the caller's PanningEnded event as the Fling, so it keeps that event's time and touch
// positions; call it only after that event has been delivered and added to the tracker. Without a
// velocity for pointer 0 no fling is sent. logMissing picks which outcome is logged: true logs a
// missing velocity, false logs the fling itself.
void inputMgrBase::sendFling(const callbackState& sink, InputEvent& event, VelocityTracker& tracker, const float* up,
                             const float* down, bool logMissing) {
  float v[2];
  if (!tracker.getVelocity(0, &v[0], &v[1])) {
    if (logMissing) Log::Info("no velocity\n");
    return;
  }
  event.type = InputEvent::Fling;
  set2(event.flingUpPosition[0], up);
  set2(event.flingDownPosition[0], down);
  set2(event.flingVelocity, v);
  if (!logMissing)
    Log::Info("fling event, down position: %.2f,%.2f, up position: %.2f,%.2f, vx: %.2f, vy: %.2f\n", down[0], down[1],
              up[0], up[1], v[0], v[1]);
  notify(sink, event);
}

int32_t inputMgrBase::onMouseButtonUp(int32_t button) {
  if (button >= 0 && button < 3) {
    mouse.buttonState[button] &= static_cast<uint8_t>(~Held);
    mouse.buttonState[button] |= WentUp;
  }
  InputEvent e = makeEvent(InputEvent::MouseButtonUp);
  e.button = button;
  // The answer is held back until the pan is finished, so subscribers see MouseButtonUp, then
  // PanningEnded, then perhaps Fling.
  const int32_t answer = notifyButton(e);
  if (button == 0 && mouse.dragging) {
    mouse.dragging = false;
    InputEvent end = makeEvent(InputEvent::PanningEnded);
    set2(end.touchPosition[0], mouse.position);
    set2(end.touchStartPosition[0], mouse.dragStartPosition);
    notify(*mouse.sink, end);
    // Added before sendFling asks for a velocity, so the tracker has been given the closing event
    // by then.
    mouse.velocityTracker.addMovement(end);
    sendFling(*mouse.sink, end, mouse.velocityTracker, mouse.position, mouse.dragStartPosition, false);
  }
  return answer;
}

int32_t inputMgrBase::onMouseDoubleClick(int32_t button) {
  InputEvent e = makeEvent(InputEvent::MouseDoubleClick);
  e.button = button;
  return notifyButton(e);
}

void inputMgrBase::onMouseScroll(const float* scroll) {
  set2(mouse.scroll, scroll);
  InputEvent e = makeEvent(InputEvent::MouseScroll);
  set2(e.scroll, scroll);
  notify(*mouse.sink, e);
}

// Each enabled detector sees each event, in the order pan, tap, double tap, pinch, so one touch
// can yield several events. If a second finger lands during a pan with pan and pinch enabled,
// handlers get PanningCancelled, TouchDown and PinchingStarted from that one call.
void inputMgrBase::onTouchEvent(const touchEvent& ev) {
  if (!touchpad.attached) return;
  touchpad.time = ev.time;
  // Stamps the touch record's own time where makeEvent would read the clock, so a delay in
  // delivery does not distort the times of the pan samples.
  const auto touchEventOf = [&](InputEvent::Type type) {
    InputEvent e;
    e.type = type;
    e.time = ev.time;
    return e;
  };
  if (inputSetup.PanEnabled) {
    const gestureState::Code state = panDetector.detect(ev);
    if (state == gestureState::Start) {
      // panningStarted is momentary and cleared by reset(); panning stays on until the pan ends or
      // is cancelled.
      touchpad.panningStarted = touchpad.panning = true;
      set2(touchpad.position[0], panDetector.position);
      set2(touchpad.startPosition[0], panDetector.startPosition);
      InputEvent e = touchEventOf(InputEvent::PanningStarted);
      set2(e.touchPosition[0], touchpad.position[0]);
      set2(e.touchStartPosition[0], touchpad.startPosition[0]);
      notify(*touchpad.sink, e);
      touchpad.velocityTracker.addMovement(e);
    } else if (state == gestureState::Move) {
      touchpad.panning = true;
      // Measured against the position stored by the previous event, so it must come before that
      // position is replaced.
      touchpad.movement[0][0] = panDetector.position[0] - touchpad.position[0][0];
      touchpad.movement[0][1] = panDetector.position[1] - touchpad.position[0][1];
      set2(touchpad.position[0], panDetector.position);
      set2(touchpad.startPosition[0], panDetector.startPosition);
      InputEvent e = touchEventOf(InputEvent::Panning);
      set2(e.touchPosition[0], touchpad.position[0]);
      set2(e.touchStartPosition[0], touchpad.startPosition[0]);
      set2(e.touchMovement[0], touchpad.movement[0]);
      notify(*touchpad.sink, e);
      touchpad.velocityTracker.addMovement(e);
    } else if (state == gestureState::End) {
      touchpad.panning = false;
      touchpad.panningEnded = true;
      set2(touchpad.position[0], panDetector.position);
      set2(touchpad.startPosition[0], panDetector.startPosition);
      InputEvent e = touchEventOf(InputEvent::PanningEnded);
      set2(e.touchPosition[0], touchpad.position[0]);
      set2(e.touchStartPosition[0], touchpad.startPosition[0]);
      notify(*touchpad.sink, e);
      touchpad.velocityTracker.addMovement(e);
      sendFling(*touchpad.sink, e, touchpad.velocityTracker, touchpad.position[0], touchpad.startPosition[0], true);
    } else if (touchpad.panning) {
      // The detector reported nothing although a pan was running: it gave up, for instance because
      // a second finger came down or the touch was cancelled.
      touchpad.panning = false;
      InputEvent e = touchEventOf(InputEvent::PanningCancelled);
      notify(*touchpad.sink, e);
      touchpad.velocityTracker.addMovement(e);
    }
    // True from the first contact, before the finger has travelled far enough to count as a pan.
    touchpad.touching = panDetector.inGesture();
    set2(touchpad.position[0], panDetector.position);
    // Sits inside the pan branch, so with PanEnabled off this method sends no TouchDown.
    if (ev.type == touchEvent::Began) {
      InputEvent e = touchEventOf(InputEvent::TouchDown);
      set2(e.touchPosition[0], ev.points[0].pos);
      set2(e.touchStartPosition[0], touchpad.startPosition[0]);
      notify(*touchpad.sink, e);
    }
  }
  // The type is written _priv::tapDetector because the member tapDetector hides the class name
  // here. With both tap switches on, the second of two quick taps sends Tapped again and then
  // DoubleTapped, as each detector counts for itself.
  const auto tapped = [&](_priv::tapDetector& detector, bool& flag, InputEvent::Type type) {
    if (detector.detect(ev) != gestureState::Action) return;
    flag = true;
    set2(touchpad.position[0], detector.position);
    set2(touchpad.startPosition[0], detector.position);
    InputEvent e = touchEventOf(type);
    set2(e.touchPosition[0], touchpad.position[0]);
    set2(e.touchStartPosition[0], touchpad.startPosition[0]);
    notify(*touchpad.sink, e);
  };
  if (inputSetup.TapEnabled) tapped(tapDetector, touchpad.tapped, InputEvent::Tapped);
  if (inputSetup.DoubleTapEnabled) tapped(doubleTapDetector, touchpad.doubleTapped, InputEvent::DoubleTapped);
  if (inputSetup.PinchEnabled) {
    const gestureState::Code state = pinchDetector.detect(ev);
    const auto take = [&] {
      set2(touchpad.position[0], pinchDetector.position0);
      set2(touchpad.position[1], pinchDetector.position1);
      set2(touchpad.startPosition[0], pinchDetector.startPosition0);
      set2(touchpad.startPosition[1], pinchDetector.startPosition1);
    };
    // Uses the positions stored in touchpad, so take() has to run first. Movement is filled in for
    // Pinching only; the start and end events leave it at its default.
    const auto withPositions = [&](InputEvent::Type type, bool movement) {
      InputEvent e = touchEventOf(type);
      for (int i = 0; i < 2; ++i) {
        set2(e.touchPosition[i], touchpad.position[i]);
        set2(e.touchStartPosition[i], touchpad.startPosition[i]);
        if (movement) set2(e.touchMovement[i], touchpad.movement[i]);
      }
      notify(*touchpad.sink, e);
    };
    if (state == gestureState::Start) {
      touchpad.pinchingStarted = touchpad.pinching = true;
      take();
      withPositions(InputEvent::PinchingStarted, false);
    } else if (state == gestureState::Move) {
      touchpad.pinching = true;
      const float* now[2] = {pinchDetector.position0, pinchDetector.position1};
      for (int i = 0; i < 2; ++i) {
        touchpad.movement[i][0] = now[i][0] - touchpad.position[i][0];
        touchpad.movement[i][1] = now[i][1] - touchpad.position[i][1];
      }
      take();
      withPositions(InputEvent::Pinching, true);
    } else if (state == gestureState::End) {
      touchpad.pinching = false;
      touchpad.pinchingEnded = true;
      take();
      withPositions(InputEvent::PinchingEnded, false);
    } else if (touchpad.pinching) {
      // As with pans, None during a running pinch means the detector dropped it, for example when
      // a third finger landed. The cancel event carries no positions.
      touchpad.pinching = false;
      notify(*touchpad.sink, touchEventOf(InputEvent::PinchingCancelled));
    }
  }
}

// Takes gestures that are already recognised, so neither the detectors nor the velocity tracker is
// involved and a fling uses the velocity that came with the gesture. Events are stamped with the
// clock.
void inputMgrBase::onGestureEvent(const gestureEvent& g) {
  // Pan and pinch share this one start position: Began writes it, and the later phases read it
  // back for their events.
  float* start = touchpad.startPosition[0];
  if (g.kind == gestureEvent::Pan) {
    if (g.phase == gestureEvent::Began) {
      set2(start, g.position);
      InputEvent e = makeEvent(InputEvent::PanningStarted);
      set2(e.touchPosition[0], g.position);
      set2(e.touchStartPosition[0], g.position);
      notify(*touchpad.sink, e);
    } else if (g.phase == gestureEvent::Changed) {
      InputEvent e = makeEvent(InputEvent::Panning);
      set2(e.touchPosition[0], g.position);
      set2(e.touchMovement[0], g.delta);
      set2(e.touchStartPosition[0], start);
      notify(*touchpad.sink, e);
    } else if (g.phase == gestureEvent::Finished) {
      InputEvent e = makeEvent(InputEvent::Fling);
      set2(e.flingUpPosition[0], g.position);
      set2(e.flingDownPosition[0], start);
      set2(e.flingVelocity, g.velocity);
      notify(*touchpad.sink, e);
    }
  } else if (g.kind == gestureEvent::Pinch) {
    if (g.phase == gestureEvent::Began) {
      set2(start, g.position);
      InputEvent e = makeEvent(InputEvent::PinchingStarted);
      set2(e.touchStartPosition[0], g.position);
      notify(*touchpad.sink, e);
    } else if (g.phase == gestureEvent::Changed) {
      InputEvent e = makeEvent(InputEvent::Pinching);
      set2(e.touchStartPosition[0], start);
      // Scale travels only with the Changed phase; the pinch start and end events leave it at its
      // default.
      e.scale = g.scale;
      notify(*touchpad.sink, e);
    } else if (g.phase == gestureEvent::Finished) {
      InputEvent e = makeEvent(InputEvent::PinchingEnded);
      set2(e.touchStartPosition[0], start);
      notify(*touchpad.sink, e);
    }
  } else if (g.kind == gestureEvent::Touch) {
    InputEvent e = makeEvent(InputEvent::TouchDown);
    set2(e.touchPosition[0], g.position);
    e.gestureData = g.data;
    notify(*touchpad.sink, e);
  }
}

// Clears what happened since the last call and skips devices that are not attached. Pressed keys,
// held buttons, positions and running pans or pinches survive, because later events still depend
// on them.
void inputMgrBase::reset() {
  if (keyboard.attached) {
    keyboard.down.reset();
    keyboard.up.reset();
    keyboard.repeat.reset();
    keyboard.textCount = 0;
    // The 0 at the front makes the buffer read as empty text, in step with textCount.
    keyboard.text[0] = 0;
  }
  if (mouse.attached) {
    // Only the two momentary bits go: a button still held drops from 5 to 4, so mouseMoved can
    // still start a drag from it.
    for (uint8_t& b : mouse.buttonState) b &= static_cast<uint8_t>(~(WentDown | WentUp));
    mouse.movement[0] = mouse.movement[1] = 0;
    mouse.scroll[0] = mouse.scroll[1] = 0;
  }
  if (touchpad.attached) {
    touchpad.tapped = touchpad.doubleTapped = touchpad.panningStarted = touchpad.panningEnded = false;
    touchpad.pinchingStarted = touchpad.pinchingEnded = false;
    for (auto& m : touchpad.movement) m[0] = m[1] = 0;
  }
  for (gamepadState& g : gamepads) {
    if (!g.attached) continue;
    g.down = g.up = 0;
    // Axes return to 0 as well, so a stick that is still tilted has to be written again after each
    // reset.
    for (float& a : g.axes) a = 0;
  }
}

}  // namespace _priv
}  // namespace Kestrel

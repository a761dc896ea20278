/*
 * Drives the input manager's update operations directly and checks both the events that
 * subscribers receive and the state that Input's queries report. The fixture records each
 * delivered event, so tests can compare whole sequences. No frame loop runs: a test that needs the
 * end of a frame runs the Core's post-run loop itself, which triggers the manager's reset.
 * Touchpad and gamepad tests write the device state first, as the set-up attaches neither a
 * touchpad nor a gamepad for them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Engine/Render/AppContext.h"
#include "Input/Input.h"
#include "Input/private/inputMgr.h"

using namespace Kestrel;
using namespace Kestrel::_priv;

namespace {

// A context with a set-up Core and Input (no Gfx): the base's operations
// are called directly, as the posted closures would.
class InputTest : public ::testing::Test {
 protected:
  // The Core comes first because the manager registers its reset there. The recording handler is
  // the first subscriber and so gets id 1.
  void SetUp() override {
    ctx.core()->Setup();
    ctx.input()->Setup(&ctx, setup);
    ctx.input()->Subscribe([this](const InputEvent& e) { events.push_back(e); });
  }
  // The reverse of SetUp(): Input removes its callback from the Core while the Core is still set
  // up.
  void TearDown() override {
    ctx.input()->Discard();
    ctx.core()->Discard();
  }
  // Looked up at each use, since setting Input up again replaces the manager and a kept reference
  // would dangle.
  inputMgr& mgr() { return *ctx.input()->Manager(); }
  // The types in order of delivery, to compare a whole sequence at once.
  std::vector<int32_t> Types() const {
    std::vector<int32_t> t;
    for (const auto& e : events) t.push_back(e.type);
    return t;
  }
  // Takes an absolute position; the movement is worked out from the previous one.
  void Move(float x, float y) {
    const float p[2] = {x, y};
    mgr().onMouseMove(p);
  }

  AppContext ctx;
  InputSetup setup;
  std::vector<InputEvent> events;
};

}  // namespace

TEST_F(InputTest, LifecycleAndSubscriptions) {
  Input fresh;
  EXPECT_FALSE(fresh.IsValid());
  EXPECT_TRUE(ctx.input()->IsValid());
  // Set-up attaches keyboard and mouse by itself, but no touchpad.
  EXPECT_TRUE(ctx.input()->HasKeyboard());
  EXPECT_TRUE(ctx.input()->HasMouse());
  EXPECT_FALSE(ctx.input()->HasTouchpad());
  int second = 0;
  const int32_t id2 = ctx.input()->Subscribe([&](const InputEvent&) { ++second; });
  EXPECT_EQ(id2, 2);
  // Id 1 is the fixture's recorder, so events stays empty from here on. Id 7 was never given out,
  // and removing it does nothing.
  ctx.input()->Unsubscribe(1);
  ctx.input()->Unsubscribe(7);
  mgr().onKeyDown(5);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(second, 1);

  // A handler that unsubscribes itself and subscribes another during delivery.
  int32_t self = 0;
  int later = 0;
  // The id is captured by reference because it is known only once Subscribe() has returned.
  self = ctx.input()->Subscribe([&](const InputEvent&) {
    ctx.input()->Unsubscribe(self);
    ctx.input()->Subscribe([&](const InputEvent&) { ++later; });
  });
  mgr().onKeyDown(6);
  mgr().onKeyDown(7);
  // One call for key 5 and one each for keys 6 and 7: changing the handlers during delivery does
  // not make the others miss an event.
  EXPECT_EQ(second, 3);
  // The handler added while key 6 was being delivered sees key 7 only.
  EXPECT_EQ(later, 1);

  ctx.input()->Discard();
  EXPECT_FALSE(ctx.input()->IsValid());
  // A discarded Input can be set up again.
  ctx.input()->Setup(&ctx, setup);
  EXPECT_TRUE(ctx.input()->IsValid());
}

TEST_F(InputTest, Keyboard) {
  // 120 is the highest key code.
  mgr().onKeyDown(120);
  EXPECT_TRUE(ctx.input()->IsKeyHeld(120));
  EXPECT_TRUE(ctx.input()->KeyWentDown(120));
  // The first code past the end, and -1, which becomes a huge position once converted to the
  // bitset's unsigned index.
  for (const int32_t bad : {121, -1}) {
    for (int op = 0; op < 3; ++op) {
      try {
        if (op == 0) mgr().onKeyDown(bad);
        if (op == 1) mgr().onKeyUp(bad);
        if (op == 2) mgr().onKeyRepeat(bad);
        ADD_FAILURE() << "key " << bad << " accepted by operation " << op;
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid bitset<N> position");
      }
    }
  }
  EXPECT_EQ(events.size(), 1u);  // refused keys send nothing
  EXPECT_FALSE(ctx.input()->AnyKeyWentUp());
  EXPECT_FALSE(ctx.input()->AnyKeyRepeated());
  events.clear();
  // One character more than the text buffer holds.
  for (int i = 0; i < 129; ++i) mgr().onCharacter(static_cast<uint16_t>('a' + i % 26));
  EXPECT_EQ(events.size(), 129u);
  // The 129th character still reaches the subscribers: 128 % 26 is 24, a 'y'.
  EXPECT_EQ(events.back().wchar, 'a' + 128 % 26);
  // The last stored character is the 128th, an 'x'; the entry after it stays the closing zero.
  EXPECT_EQ(ctx.input()->TypedText()[127], 'a' + 127 % 26);
  EXPECT_EQ(ctx.input()->TypedText()[128], 0);
  ctx.core()->PostRunLoop()->Run();  // the end-of-frame reset
  EXPECT_EQ(ctx.input()->TypedText()[0], 0);
  // The reset forgets that the key went down in this frame, not that it is held.
  EXPECT_FALSE(ctx.input()->KeyWentDown(120));
  EXPECT_TRUE(ctx.input()->IsKeyHeld(120));
}

// A drag is reported as panning on top of the plain mouse events: each move sends MouseMove first
// and then its panning event, and the release sends MouseButtonUp before PanningEnded.
TEST_F(InputTest, MouseDragSequence) {
  Move(10, 10);
  mgr().onMouseButtonDown(0);
  EXPECT_TRUE(ctx.input()->MouseButtonWentDown(0));
  // Three moves of one pixel. The first already starts the pan, so the mouse has no distance to
  // cover first; the other two continue it.
  for (int i = 1; i <= 3; ++i) Move(10.0f + i, 10);
  mgr().onMouseButtonUp(0);
  using T = InputEvent;
  const std::vector<int32_t> want = {T::MouseMove, T::MouseButtonDown, T::MouseMove, T::PanningStarted, T::MouseMove,
                                     T::Panning,   T::MouseMove,       T::Panning,   T::MouseButtonUp,  T::PanningEnded};
  std::vector<int32_t> got = Types();
  // The Fling depends on the tracker's timing: samples closer than 2 ms are dropped.
  if (got.size() == want.size() + 1) {
    EXPECT_EQ(got.back(), T::Fling);
    EXPECT_EQ(events.back().touchStartPosition[0][0], 10);
    EXPECT_EQ(events.back().flingDownPosition[0][0], 10);
    EXPECT_EQ(events.back().flingUpPosition[0][0], 13);
    got.pop_back();
  }
  EXPECT_EQ(got, want);
  // The pan starts at the press, x = 10, although it was recognised at 11.
  EXPECT_EQ(events[3].touchStartPosition[0][0], 10);
  // The movement since the previous event, 12 - 11, not since the press.
  EXPECT_EQ(events[5].touchMovement[0][0], 1);
  EXPECT_EQ(events[1].button, 0);
  // A move belongs to no button.
  EXPECT_EQ(events[0].button, InputEvent::NoButton);

  // A press while a drag is recorded cancels it first.
  events.clear();
  mgr().onMouseButtonDown(0);
  Move(20, 20);
  // No release came in between, so the pan is closed with PanningCancelled before the new press is
  // reported. No PanningEnded is sent for it.
  mgr().onMouseButtonDown(0);
  EXPECT_EQ(Types(), (std::vector<int32_t>{T::MouseButtonDown, T::MouseMove, T::PanningStarted, T::PanningCancelled,
                                           T::MouseButtonDown}));
  ctx.core()->PostRunLoop()->Run();
  EXPECT_FALSE(ctx.input()->MouseButtonWentDown(0));
  // Held state outlives the frame, like that of the keys.
  EXPECT_TRUE(ctx.input()->IsMouseButtonHeld(0));
}

TEST_F(InputTest, MouseButtonHookAnswers) {
  // The answer depends on the event's type, which shows that the hook gets the event and that its
  // answer is passed back unchanged.
  ctx.input()->SetMouseButtonHook([](const InputEvent& e) { return e.type == InputEvent::MouseButtonUp ? 7 : 3; });
  EXPECT_EQ(mgr().onMouseButtonDown(2), 3);
  EXPECT_EQ(mgr().onMouseButtonUp(2), 7);
  // A double click is neither a press nor a release, but the hook is asked all the same.
  EXPECT_EQ(mgr().onMouseDoubleClick(1), 3);
  ctx.input()->ClearMouseButtonHook();
  // Without a hook the answer is 0.
  EXPECT_EQ(mgr().onMouseButtonDown(2), 0);
}

TEST_F(InputTest, TouchPanWithoutVelocity) {
  // Started before the touches, as the missing velocity is reported on standard output.
  testing::internal::CaptureStdout();
  // Set by hand, since the set-up attached no touchpad.
  mgr().touchpad.attached = true;
  touchEvent t;
  t.numTouches = 1;
  t.points[0].identifier = 1;
  t.type = touchEvent::Began;
  // In microseconds: the press is at one second, the move 10 ms later.
  t.time = 1000000;
  mgr().onTouchEvent(t);
  EXPECT_TRUE(ctx.input()->IsTouching());
  t.type = touchEvent::Moved;
  // Far enough for a pan, which needs 10 px, yet below the 40 px at which a tap is refused.
  t.points[0].pos[0] = 30;
  t.time += 10000;
  mgr().onTouchEvent(t);
  t.type = touchEvent::Ended;
  t.time += 1000;  // within 2 ms: no velocity
  mgr().onTouchEvent(t);
  using T = InputEvent;
  // 11 ms and 30 px from press to release: also a tap.
  EXPECT_EQ(Types(), (std::vector<int32_t>{T::TouchDown, T::PanningStarted, T::PanningEnded, T::Tapped}));
  EXPECT_TRUE(ctx.input()->PanningEnded());
  // The event carries the time of the touch that caused it: 1000000 + 10000.
  EXPECT_EQ(events[1].time, 1010000);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("no velocity\n"), std::string::npos);
}

// Setting up a set-up input again first discards the old manager: its
// end-of-frame callback leaves the Core with it.
TEST_F(InputTest, SetupAgainDiscardsTheOldManager) {
  // Must be read before the second set-up, which replaces the manager.
  const int32_t oldId = mgr().resetCallbackId;
  ctx.input()->Setup(&ctx, setup);
  const int32_t newId = mgr().resetCallbackId;
  ctx.core()->PostRunLoop()->Run();
  EXPECT_FALSE(ctx.core()->PostRunLoop()->HasCallback(oldId));
  EXPECT_TRUE(ctx.core()->PostRunLoop()->HasCallback(newId));
}

// "__default" replaces the default mapping, a known id is replaced, another
// added; the queries read a gamepad's state through its mapping.
TEST_F(InputTest, GamepadMappings) {
  GamepadMapping fallback, pad, padAgain;
  // Each mapping sends button 0 to a different raw button, so the number found tells which mapping
  // was used.
  fallback.Buttons[0] = 9;
  pad.Buttons[0] = 3;
  padAgain.Buttons[0] = 4;
  // Axis 1 reads raw axis 2, multiplies it by -2 and adds 0.5.
  padAgain.Axes[1] = {2, -2.0f, 0.5f};
  InputSetup withPads;
  withPads.GamepadMappings.Add(StringAtom("__default"), fallback);
  withPads.GamepadMappings.Add(StringAtom("pad"), pad);
  ctx.input()->Setup(&ctx, withPads);
  EXPECT_EQ(mgr().lookupGamepadMapping("pad").Buttons[0], 3);
  // An unknown id gets the default mapping.
  EXPECT_EQ(mgr().lookupGamepadMapping("other").Buttons[0], 9);
  // Two mappings were given, but "__default" is kept apart from the map.
  EXPECT_EQ(mgr().gamepadMappings.Size(), 1);
  ctx.input()->AddGamepadMapping("pad", padAgain);
  // The id was known, so its entry was replaced and the count stays.
  EXPECT_EQ(mgr().gamepadMappings.Size(), 1);
  EXPECT_EQ(mgr().lookupGamepadMapping("pad").Buttons[0], 4);

  // Fills in by hand what a connected gamepad would have.
  auto& g = mgr().gamepads[1];
  g.attached = true;
  g.id = StringAtom("pad");
  g.mapping = mgr().lookupGamepadMapping(g.id);
  // Bit 4 is raw button 4, the one that padAgain gives to button 0.
  g.pressed = 1u << 4;
  g.down = 1u << 4;
  g.axes[2] = 0.25f;
  EXPECT_TRUE(ctx.input()->HasGamepad(1));
  // Gamepads are numbered 0 to 3; an index past the end answers false.
  EXPECT_FALSE(ctx.input()->HasGamepad(4));
  EXPECT_TRUE(ctx.input()->IsGamepadButtonHeld(1, 0));
  EXPECT_TRUE(ctx.input()->GamepadButtonWentDown(1, 0));
  EXPECT_FALSE(ctx.input()->IsGamepadButtonHeld(1, 1));  // not mapped
  EXPECT_FALSE(ctx.input()->IsGamepadButtonHeld(1, 17));
  // The raw query takes the bit number itself and skips the mapping.
  EXPECT_TRUE(ctx.input()->IsGamepadRawButtonHeld(1, 4));
  // 0.25 * -2 + 0.5 gives 0.
  EXPECT_FLOAT_EQ(ctx.input()->GamepadAxis(1, 1), 0.25f * -2.0f + 0.5f);
  EXPECT_EQ(ctx.input()->GamepadAxis(1, 0), 0);  // not mapped
  EXPECT_FLOAT_EQ(ctx.input()->GamepadRawAxis(1, 2), 0.25f);
  ctx.core()->PostRunLoop()->Run();
  // The reset clears "down" and the axes but leaves "pressed", so the button is still held.
  EXPECT_FALSE(ctx.input()->GamepadButtonWentDown(1, 0));
  EXPECT_TRUE(ctx.input()->IsGamepadButtonHeld(1, 0));
  EXPECT_EQ(ctx.input()->GamepadRawAxis(1, 2), 0);
}

// Checks which event each kind and phase of a platform gesture becomes, and which fields it fills
// in. Kind and phase must each be exactly one of the known values: the last two cases use 3, a mix
// of two bits, and send nothing.
TEST_F(InputTest, PlatformGestures) {
  using T = InputEvent;
  struct Case {
    int32_t kind, phase;
    int32_t type;  // -1: nothing sent
  };
  const Case cases[] = {
      {gestureEvent::Pan, gestureEvent::Began, T::PanningStarted},
      {gestureEvent::Pan, gestureEvent::Changed, T::Panning},
      {gestureEvent::Pan, gestureEvent::Finished, T::Fling},
      {gestureEvent::Pinch, gestureEvent::Began, T::PinchingStarted},
      {gestureEvent::Pinch, gestureEvent::Changed, T::Pinching},
      {gestureEvent::Pinch, gestureEvent::Finished, T::PinchingEnded},
      {gestureEvent::Touch, 0, T::TouchDown},
      {gestureEvent::Pan, 3, -1},
      {3, gestureEvent::Began, -1},
  };
  // All cases go through one manager in table order, which matters: the start stored by a Began is
  // what the later phases are checked against.
  for (const Case& c : cases) {
    events.clear();
    gestureEvent g;
    g.kind = c.kind;
    g.phase = c.phase;
    // Each began moves the start; the other phases read it back.
    const float at = c.phase == gestureEvent::Began ? 5.0f : 40.0f;
    g.position[0] = at;
    // One more than x, so that swapped axes would show.
    g.position[1] = at + 1;
    // Each record carries movement, velocity, data and scale, whatever its kind, so the checks
    // also show which of them are left out of an event.
    g.delta[0] = 3;
    g.velocity[0] = 700;
    g.data = 99;
    g.scale = 1.5f;
    mgr().onGestureEvent(g);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " phase " << c.phase);
    if (c.type < 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const InputEvent& e = events[0];
    EXPECT_EQ(e.type, c.type);
    // Only Pinching passes the scale on; the others keep 1.
    EXPECT_EQ(e.scale, c.type == T::Pinching ? 1.5f : 1.0f);
    // The data goes out with TouchDown alone.
    EXPECT_EQ(e.gestureData, c.type == T::TouchDown ? 99u : 0u);
    switch (c.type) {
      case T::PanningStarted:
        EXPECT_EQ(e.touchPosition[0][0], 5);
        EXPECT_EQ(e.touchStartPosition[0][1], 6);
        break;
      case T::Panning:
        EXPECT_EQ(e.touchPosition[0][0], 40);
        EXPECT_EQ(e.touchMovement[0][0], 3);
        EXPECT_EQ(e.touchStartPosition[0][0], 5);
        break;
      // A finished pan sends a Fling and no PanningEnded. Its velocity comes from the record, not
      // from the manager's own tracking.
      case T::Fling:
        EXPECT_EQ(e.flingUpPosition[0][0], 40);
        EXPECT_EQ(e.flingDownPosition[0][0], 5);
        EXPECT_EQ(e.flingVelocity[0], 700);
        break;
      case T::PinchingStarted:
        EXPECT_EQ(e.touchStartPosition[0][0], 5);
        // The start of a pinch fills in the start position only.
        EXPECT_EQ(e.touchPosition[0][0], 0);
        break;
      case T::Pinching:
      case T::PinchingEnded:
        EXPECT_EQ(e.touchStartPosition[0][0], 5);
        break;
      case T::TouchDown:
        EXPECT_EQ(e.touchPosition[0][0], 40);
        break;
    }
  }
}

// With panning and tapping both off, a touch sends no event, not even TouchDown, and is not
// recorded as touching. The fixture is not used because its default set-up has both on.
TEST(InputSetupTest, PanDisabled) {
  AppContext ctx;
  ctx.core()->Setup();
  InputSetup setup;
  setup.PanEnabled = false;
  setup.TapEnabled = false;
  ctx.input()->Setup(&ctx, setup);
  std::vector<InputEvent> events;
  ctx.input()->Subscribe([&](const InputEvent& e) { events.push_back(e); });
  // Attached by hand, so that the missing events are due to the set-up and not to a missing
  // touchpad.
  ctx.input()->Manager()->touchpad.attached = true;
  touchEvent t;
  t.numTouches = 1;
  t.type = touchEvent::Began;
  ctx.input()->Manager()->onTouchEvent(t);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(ctx.input()->IsTouching());
  // Input before Core, as in the fixture's TearDown().
  ctx.input()->Discard();
  ctx.core()->Discard();
}

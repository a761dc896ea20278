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
  void SetUp() override {
    ctx.core()->Setup();
    ctx.input()->Setup(&ctx, setup);
    ctx.input()->Subscribe([this](const InputEvent& e) { events.push_back(e); });
  }
  void TearDown() override {
    ctx.input()->Discard();
    ctx.core()->Discard();
  }
  inputMgr& mgr() { return *ctx.input()->Manager(); }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> t;
    for (const auto& e : events) t.push_back(e.type);
    return t;
  }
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
  EXPECT_TRUE(ctx.input()->HasKeyboard());
  EXPECT_TRUE(ctx.input()->HasMouse());
  EXPECT_FALSE(ctx.input()->HasTouchpad());
  int second = 0;
  const int32_t id2 = ctx.input()->Subscribe([&](const InputEvent&) { ++second; });
  EXPECT_EQ(id2, 2);
  ctx.input()->Unsubscribe(1);
  ctx.input()->Unsubscribe(7);
  mgr().onKeyDown(5);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(second, 1);

  // A handler that unsubscribes itself and subscribes another during delivery.
  int32_t self = 0;
  int later = 0;
  self = ctx.input()->Subscribe([&](const InputEvent&) {
    ctx.input()->Unsubscribe(self);
    ctx.input()->Subscribe([&](const InputEvent&) { ++later; });
  });
  mgr().onKeyDown(6);
  mgr().onKeyDown(7);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(later, 1);

  ctx.input()->Discard();
  EXPECT_FALSE(ctx.input()->IsValid());
  ctx.input()->Setup(&ctx, setup);
  EXPECT_TRUE(ctx.input()->IsValid());
}

TEST_F(InputTest, Keyboard) {
  mgr().onKeyDown(120);
  EXPECT_TRUE(ctx.input()->IsKeyHeld(120));
  EXPECT_TRUE(ctx.input()->KeyWentDown(120));
  EXPECT_THROW(mgr().onKeyDown(121), std::out_of_range);
  EXPECT_FALSE(ctx.input()->IsKeyHeld(121));
  for (int i = 0; i < 129; ++i) mgr().onCharacter(static_cast<uint16_t>('a' + i % 26));
  EXPECT_EQ(events.size(), 1u + 129u);
  EXPECT_EQ(events.back().wchar, 'a' + 128 % 26);
  EXPECT_EQ(ctx.input()->TypedText()[127], 'a' + 127 % 26);
  EXPECT_EQ(ctx.input()->TypedText()[128], 0);
  ctx.core()->PostRunLoop()->Run();  // the end-of-frame reset
  EXPECT_EQ(ctx.input()->TypedText()[0], 0);
  EXPECT_FALSE(ctx.input()->KeyWentDown(120));
  EXPECT_TRUE(ctx.input()->IsKeyHeld(120));
}

TEST_F(InputTest, MouseDragSequence) {
  Move(10, 10);
  mgr().onMouseButtonDown(0);
  EXPECT_TRUE(ctx.input()->MouseButtonWentDown(0));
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
  EXPECT_EQ(events[3].touchStartPosition[0][0], 10);
  EXPECT_EQ(events[5].touchMovement[0][0], 1);
  EXPECT_EQ(events[1].button, 0);
  EXPECT_EQ(events[0].button, InputEvent::NoButton);

  // A press while a drag is recorded cancels it first.
  events.clear();
  mgr().onMouseButtonDown(0);
  Move(20, 20);
  mgr().onMouseButtonDown(0);
  EXPECT_EQ(Types(), (std::vector<int32_t>{T::MouseButtonDown, T::MouseMove, T::PanningStarted, T::PanningCancelled,
                                           T::MouseButtonDown}));
  ctx.core()->PostRunLoop()->Run();
  EXPECT_FALSE(ctx.input()->MouseButtonWentDown(0));
  EXPECT_TRUE(ctx.input()->IsMouseButtonHeld(0));
}

TEST_F(InputTest, MouseButtonHookAnswers) {
  ctx.input()->SetMouseButtonHook([](const InputEvent& e) { return e.type == InputEvent::MouseButtonUp ? 7 : 3; });
  EXPECT_EQ(mgr().onMouseButtonDown(2), 3);
  EXPECT_EQ(mgr().onMouseButtonUp(2), 7);
  EXPECT_EQ(mgr().onMouseDoubleClick(1), 3);
  ctx.input()->ClearMouseButtonHook();
  EXPECT_EQ(mgr().onMouseButtonDown(2), 0);
}

TEST_F(InputTest, TouchPanWithoutVelocity) {
  mgr().touchpad.attached = true;
  touchEvent t;
  t.numTouches = 1;
  t.points[0].identifier = 1;
  t.type = touchEvent::Began;
  t.time = 1000000;
  mgr().onTouchEvent(t);
  EXPECT_TRUE(ctx.input()->IsTouching());
  t.type = touchEvent::Moved;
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
  EXPECT_EQ(events[1].time, 1010000);
}

TEST(InputSetupTest, PanDisabled) {
  AppContext ctx;
  ctx.core()->Setup();
  InputSetup setup;
  setup.PanEnabled = false;
  setup.TapEnabled = false;
  ctx.input()->Setup(&ctx, setup);
  std::vector<InputEvent> events;
  ctx.input()->Subscribe([&](const InputEvent& e) { events.push_back(e); });
  ctx.input()->Manager()->touchpad.attached = true;
  touchEvent t;
  t.numTouches = 1;
  t.type = touchEvent::Began;
  ctx.input()->Manager()->onTouchEvent(t);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(ctx.input()->IsTouching());
  ctx.input()->Discard();
  ctx.core()->Discard();
}

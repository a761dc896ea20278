// Qt events sent through a bridge to the Qt input manager, delivered by the
// Core's looper running on a thread of the test.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "Core/Time/Clock.h"
#include "Input/Input.h"
#include "Input/private/VelocityTracker.h"
#include "Input/private/qt/qtInputMgr.h"
#include "bridge_fixture.h"

using namespace Kestrel;
using bridge_test::BridgeEnv;

namespace {

class QtInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Start(200, 100, 1.5, 1);
    if (HasFatalFailure()) return;
    env.ctx.input()->Setup(&env.ctx, InputSetup());
    Subscribe();
  }
  void TearDown() override {
    StopLooper();
    env.ctx.input()->Discard();
  }
  void Subscribe() {
    env.ctx.input()->Subscribe([this](const InputEvent& e) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(e);
    });
  }
  void StartLooper() {
    looper = std::thread([this] { env.ctx.core()->GetLooper()->run(); });
  }
  void StopLooper() {
    if (!looper.joinable()) return;
    env.ctx.core()->PostClosure([this] { env.ctx.core()->GetLooper()->quit(); }, 0);
    looper.join();
  }
  // Waits until everything posted so far has run.
  void Drain() {
    std::promise<void> done;
    env.ctx.core()->PostClosure([&] { done.set_value(); }, 0);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  void Mouse(QEvent::Type type, int kind, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, pos, button, held, Qt::NoModifier);
    env.bridge->forwardMouseEvent(kind, &e);
  }
  void Key(QEvent::Type type, int kind, int key) {
    QKeyEvent e(type, key, Qt::NoModifier);
    env.bridge->forwardKeyEvent(kind, &e);
  }
  void Wheel(QPoint angle) {
    QWheelEvent e(QPointF(1, 1), QPointF(1, 1), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    env.bridge->forwardMouseEvent(4, &e);
  }
  std::vector<InputEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  BridgeEnv env;
  std::thread looper;
  std::mutex mutex;
  std::vector<InputEvent> events;
};

}  // namespace

TEST_F(QtInputTest, DragGivesTheEventSequenceAndTheFlingVelocity) {
  StartLooper();
  // 300 logical pixels per second to the right, 1.5 pixels per logical pixel.
  // The manager stamps each event when the looper delivers it, so the fling
  // velocity is checked against the times it stamped: on every drag it must
  // be what a tracker makes of the pan events the manager sent (engine clock
  // times, pixel positions), and on a drag that the looper delivered on
  // schedule (every step 20 ms apart within 1 ms) it must be the drag's
  // speed. A loaded machine delays deliveries, so the drag is repeated, at
  // most ten times, until one is delivered on schedule.
  const int steps = 15;
  constexpr int64_t kStepUs = 20000, kStepSlackUs = 1000;
  using T = InputEvent;
  bool onSchedule = false;
  for (int attempt = 0; attempt < 10 && !onSchedule; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.clear();
    }
    const int64_t before = Clock::Now();
    const auto start = std::chrono::steady_clock::now();
    Mouse(QEvent::MouseButtonPress, 0, {20, 30}, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
      Mouse(QEvent::MouseMove, 3, {20.0 + 6 * i, 30}, Qt::NoButton, Qt::LeftButton);
      Drain();
    }
    Mouse(QEvent::MouseButtonRelease, 1, {20.0 + 6 * steps, 30}, Qt::LeftButton, Qt::NoButton);
    Drain();
    const int64_t after = Clock::Now();
    const std::vector<InputEvent> ev = Events();
    ASSERT_GE(ev.size(), 2u * steps + 3u);
    EXPECT_EQ(ev[0].type, T::MouseButtonDown);
    EXPECT_EQ(ev[1].type, T::MouseMove);
    EXPECT_EQ(ev[2].type, T::PanningStarted);
    EXPECT_EQ(ev[2].touchStartPosition[0][0], 30);  // 20 * 1.5
    EXPECT_EQ(ev[2].touchStartPosition[0][1], 45);
    for (int i = 1; i < steps; ++i) {
      EXPECT_EQ(ev[1 + 2 * i].type, T::MouseMove);
      EXPECT_EQ(ev[2 + 2 * i].type, T::Panning);
    }
    EXPECT_EQ(ev[2 * steps + 1].type, T::MouseButtonUp);
    EXPECT_EQ(ev[2 * steps + 2].type, T::PanningEnded);
    // Engine clock microseconds, in delivery order.
    for (size_t i = 0; i < ev.size(); ++i) {
      EXPECT_GE(ev[i].time, i == 0 ? before : ev[i - 1].time) << i;
      EXPECT_LE(ev[i].time, after) << i;
    }
    // A release delivered 40 ms after the last move is a stopped pointer: no fling.
    _priv::VelocityTracker replay("int2");
    for (const InputEvent& e : ev) replay.addMovement(e);
    float vx = 0, vy = 0;
    const bool moving = replay.getVelocity(0, &vx, &vy);
    ASSERT_EQ(ev.size(), 2u * steps + 3u + (moving ? 1u : 0u));
    if (!moving) continue;
    const InputEvent& fling = ev[2 * steps + 3];
    ASSERT_EQ(fling.type, T::Fling);
    EXPECT_EQ(fling.flingDownPosition[0][0], 30);
    EXPECT_EQ(fling.flingUpPosition[0][0], 165);  // 110 * 1.5
    EXPECT_EQ(fling.touchStartPosition[0][0], 30);  // kept from PanningEnded
    EXPECT_FLOAT_EQ(fling.flingVelocity[0], vx);
    EXPECT_FLOAT_EQ(fling.flingVelocity[1], vy);
    onSchedule = true;
    for (int i = 1; i < steps; ++i) {
      const int64_t step = ev[2 + 2 * i].time - ev[2 * i].time;  // pan to pan
      if (std::llabs(step - kStepUs) > kStepSlackUs) onSchedule = false;
    }
    if (ev[2 * steps + 2].time - ev[2 * steps].time > kStepSlackUs) onSchedule = false;  // release at once
    if (!onSchedule) continue;
    EXPECT_NEAR(fling.flingVelocity[0], 450, 450 * 0.05);
    EXPECT_NEAR(fling.flingVelocity[1], 0, 1);
  }
}

TEST_F(QtInputTest, KeysWheelButtonsAndRounding) {
  StartLooper();
  Mouse(QEvent::MouseButtonPress, 0, {3, 5}, Qt::RightButton, Qt::RightButton);
  Drain();
  EXPECT_EQ(env.ctx.input()->MousePosition()[0], 5);  // 4.5 rounds away from zero
  EXPECT_EQ(env.ctx.input()->MousePosition()[1], 8);  // 7.5 likewise
  Mouse(QEvent::MouseButtonPress, 0, {3, 5}, Qt::XButton1, Qt::XButton1);
  Mouse(QEvent::MouseMove, 3, {4, 5}, Qt::NoButton, Qt::XButton1);
  Wheel({0, 240});
  Wheel({0, 0});
  Mouse(QEvent::MouseButtonDblClick, 2, {4, 5}, Qt::MiddleButton, Qt::MiddleButton);
  for (int key : {int(Qt::Key_5), int(Qt::Key_Shift), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Launch0)}) {
    Key(QEvent::KeyPress, 0, key);
    Key(QEvent::KeyRelease, 1, key);
  }
  Drain();
  const std::vector<InputEvent> ev = Events();
  using T = InputEvent;
  std::vector<int32_t> types;
  for (const auto& e : ev) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<int32_t>{T::MouseButtonDown, T::MouseMove, T::MouseScroll, T::MouseDoubleClick,
                                         T::KeyDown, T::KeyUp, T::KeyDown, T::KeyUp, T::KeyDown, T::KeyUp, T::KeyDown,
                                         T::KeyUp, T::KeyDown, T::KeyUp}));
  ASSERT_EQ(ev.size(), 14u);
  EXPECT_EQ(ev[0].button, 2);
  EXPECT_EQ(ev[1].mousePosition[0], 6);
  EXPECT_EQ(ev[2].scroll[1], 2);
  EXPECT_EQ(ev[3].button, 1);
  const int32_t keys[] = {100, 116, 52, 110, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ev[4 + 2 * i].key, keys[i]);
  EXPECT_EQ(_priv::qtInputMgr::keyTable().size(), 103u);
}

TEST_F(QtInputTest, ClosuresPostedBeforeDiscardDoNothing) {
  // The looper is not running: the closures wait.
  Key(QEvent::KeyPress, 0, Qt::Key_A);
  Mouse(QEvent::MouseMove, 3, {4, 5}, Qt::NoButton, Qt::NoButton);
  env.ctx.input()->Discard();
  EXPECT_EQ(env.bridge->getInputListener(), nullptr);
  env.ctx.input()->Setup(&env.ctx, InputSetup());
  Subscribe();
  StartLooper();
  Drain();
  EXPECT_TRUE(Events().empty());
  // The reset runs after each frame of the post-run loop.
  Key(QEvent::KeyPress, 0, Qt::Key_A);
  Drain();
  EXPECT_TRUE(env.ctx.input()->KeyWentDown(19));
  env.ctx.core()->PostRunLoop()->Run();
  EXPECT_FALSE(env.ctx.input()->KeyWentDown(19));
  EXPECT_TRUE(env.ctx.input()->IsKeyHeld(19));
}

// The key table row by row: ranges by their ends and a middle key, the
// named keys one each, the codes the manager never gives left unused.
TEST(QtInputKeyTable, EngineCodesOfQtKeys) {
  const struct {
    int qtKey;
    int32_t engine;
  } rows[] = {
      {Qt::Key_Space, 1},        {Qt::Key_Apostrophe, 2},   {Qt::Key_Comma, 3},       {Qt::Key_Slash, 6},
      {Qt::Key_Semicolon, 17},   {Qt::Key_A, 19},           {Qt::Key_M, 31},          {Qt::Key_Z, 44},
      {Qt::Key_BracketLeft, 45}, {Qt::Key_Backslash, 46},   {Qt::Key_BracketRight, 47}, {Qt::Key_QuoteLeft, 48},
      {Qt::Key_Escape, 51},      {Qt::Key_Return, 52},      {Qt::Key_Tab, 53},        {Qt::Key_Backspace, 54},
      {Qt::Key_Insert, 55},      {Qt::Key_Delete, 56},      {Qt::Key_Right, 57},      {Qt::Key_Left, 58},
      {Qt::Key_Down, 59},        {Qt::Key_Up, 60},          {Qt::Key_PageUp, 61},     {Qt::Key_PageDown, 62},
      {Qt::Key_Home, 63},        {Qt::Key_End, 64},         {Qt::Key_CapsLock, 65},   {Qt::Key_ScrollLock, 66},
      {Qt::Key_NumLock, 67},     {Qt::Key_Print, 68},       {Qt::Key_Pause, 69},      {Qt::Key_F1, 70},
      {Qt::Key_F12, 81},         {Qt::Key_F25, 94},         {Qt::Key_0, 95},          {Qt::Key_5, 100},
      {Qt::Key_9, 104},          {Qt::Key_Period, 105},     {Qt::Key_division, 106},  {Qt::Key_Asterisk, 107},
      {Qt::Key_Multi_key, 107},  {Qt::Key_Minus, 108},      {Qt::Key_Plus, 109},      {Qt::Key_Enter, 110},
      {Qt::Key_Equal, 111},      {Qt::Key_Super_L, 115},    {Qt::Key_Shift, 116},     {Qt::Key_Control, 117},
      {Qt::Key_Alt, 118},        {Qt::Key_Super_R, 119},    {Qt::Key_Menu, 120},      {Qt::Key_F26, 0},
      {Qt::Key_Meta, 0},         {Qt::Key_Exclam, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(_priv::qtInputMgr::mapKey(r.qtKey), r.engine) << std::hex << r.qtKey;
  std::set<int32_t> given;
  for (const auto& entry : _priv::qtInputMgr::keyTable()) given.insert(entry.second);
  for (int32_t unused : {4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 49, 50, 112, 113, 114})
    EXPECT_EQ(given.count(unused), 0u) << unused;
  EXPECT_EQ(given.size(), 102u);  // 103 entries, two of them giving 107
}

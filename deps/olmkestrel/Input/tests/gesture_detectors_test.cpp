/*
 * Feeds hand-made touch events to the tap, pan and pinch detectors and checks the state each
 * detect() call returns. No input manager or clock is involved: the times and positions in the
 * events decide everything, so limits can be tested exactly on and just below their values. A
 * detector keeps its state between calls, so the order of the calls is part of each case, and the
 * table cases start with a new detector.
 */
#include <gtest/gtest.h>

#include "Input/private/gestureDetectors.h"
#include "kestrel_death.h"

using namespace Kestrel::_priv;

namespace {

// Takes milliseconds and stores microseconds, the unit of touchEvent::time: 250 ms becomes 250000.
// Points keep the order they are given in, which the pinch test relies on.
touchEvent Touch(int32_t type, int64_t ms, std::initializer_list<std::pair<uint64_t, std::pair<float, float>>> pts) {
  touchEvent e;
  e.type = type;
  e.time = ms * 1000;
  for (const auto& p : pts) {
    e.points[e.numTouches].identifier = p.first;
    e.points[e.numTouches].pos[0] = p.second.first;
    e.points[e.numTouches].pos[1] = p.second.second;
    ++e.numTouches;
  }
  return e;
}

// The finger's identifier is always 1, so successive events belong to the same touch.
touchEvent One(int32_t type, int64_t ms, float x, float y = 0) { return Touch(type, ms, {{1, {x, y}}}); }

}  // namespace

// Both limits are exclusive: 249 ms and 39 px still make a tap, while 250 ms or 40 px alone rules
// it out.
TEST(GestureDetectors, TapThresholds) {
  struct Case { int64_t ms; float dx; gestureState::Code want; } cases[] = {
      {249, 39, gestureState::Action}, {250, 0, gestureState::None}, {0, 40, gestureState::None},
      {100, 0, gestureState::Action}};
  for (const Case& c : cases) {
    tapDetector tap;
    EXPECT_EQ(tap.detect(One(touchEvent::Began, 1000, 0)), gestureState::None);
    EXPECT_EQ(tap.detect(One(touchEvent::Ended, 1000 + c.ms, c.dx)), c.want) << c.ms << " ms, " << c.dx << " px";
    // Whether the tap was accepted or refused, the count is back at 0 for the next one.
    EXPECT_EQ(tap.tapCount, 0);
    // The reported position is that of the release, not of the press.
    if (c.want == gestureState::Action) EXPECT_EQ(tap.position[0], c.dx);
  }
}

// The gap runs from the first release, at 100 ms, to the second press. It must stay below 750 ms,
// and the taps less than 90 px apart.
TEST(GestureDetectors, DoubleTap) {
  struct Case { int64_t gapMs; float dx; bool action; } cases[] = {
      {749, 89, true}, {750, 0, false}, {100, 90, false}};
  for (const Case& c : cases) {
    tapDetector dbl;
    dbl.numRequiredTaps = 2;
    dbl.detect(One(touchEvent::Began, 0, 0));
    EXPECT_EQ(dbl.detect(One(touchEvent::Ended, 100, 0)), gestureState::None);
    dbl.detect(One(touchEvent::Began, 100 + c.gapMs, c.dx));
    EXPECT_EQ(dbl.detect(One(touchEvent::Ended, 150 + c.gapMs, c.dx)) == gestureState::Action, c.action) << c.gapMs;
    if (!c.action) EXPECT_EQ(dbl.tapCount, 1);  // the second tap starts a new sequence
  }
  // A release with two touches is no tap, even though the press had one.
  tapDetector t;
  t.detect(One(touchEvent::Began, 0, 0));
  EXPECT_EQ(t.detect(Touch(touchEvent::Ended, 50, {{1, {0, 0}}, {2, {5, 5}}})), gestureState::None);
}

// The straight-line distance counts and 10 px is enough: (6, 8) is exactly 10 and starts a pan,
// (7, 7) is about 9.9 and does not.
TEST(GestureDetectors, PanThreshold) {
  struct Case { float dx, dy; gestureState::Code first; } cases[] = {
      {9.9f, 0, gestureState::None}, {10, 0, gestureState::Start}, {6, 8, gestureState::Start}, {7, 7, gestureState::None}};
  for (const Case& c : cases) {
    panDetector pan;
    EXPECT_EQ(pan.detect(One(touchEvent::Began, 0, 100, 100)), gestureState::None);
    EXPECT_EQ(pan.detect(One(touchEvent::Moved, 10, 100 + c.dx, 100 + c.dy)), c.first) << c.dx << "," << c.dy;
    if (c.first == gestureState::Start) {
      EXPECT_EQ(pan.detect(One(touchEvent::Moved, 20, 150, 100)), gestureState::Move);
      EXPECT_EQ(pan.detect(One(touchEvent::Ended, 30, 160, 100)), gestureState::End);
      EXPECT_EQ(pan.position[0], 160);
      // The start stays at the press, not at the point where the pan was recognised.
      EXPECT_EQ(pan.startPosition[0], 100);
    } else {
      EXPECT_EQ(pan.detect(One(touchEvent::Ended, 30, 100 + c.dx, 100)), gestureState::None);
    }
  }
  // A second finger ends the pan; lifting it does not resume it.
  panDetector pan;
  pan.detect(One(touchEvent::Began, 0, 0));
  EXPECT_EQ(pan.detect(One(touchEvent::Moved, 10, 20)), gestureState::Start);
  EXPECT_EQ(pan.detect(Touch(touchEvent::Moved, 20, {{1, {30, 0}}, {2, {50, 50}}})), gestureState::None);
  EXPECT_EQ(pan.detect(One(touchEvent::Moved, 30, 40)), gestureState::None);
  // Another finger id resets.
  pan.detect(One(touchEvent::Began, 40, 0));
  EXPECT_EQ(pan.detect(Touch(touchEvent::Moved, 50, {{9, {40, 0}}})), gestureState::None);
  // Finger 1 coming back does not revive the pan; that takes a new Began.
  EXPECT_EQ(pan.detect(One(touchEvent::Moved, 60, 40)), gestureState::None);
}

TEST(GestureDetectors, Pinch) {
  pinchDetector pinch;
  // Two fingers start a pinch at once, with no distance to cover first.
  EXPECT_EQ(pinch.detect(Touch(touchEvent::Began, 0, {{1, {0, 0}}, {2, {10, 0}}})), gestureState::Start);
  // The points come in swapped order, yet position0 still follows finger 1, to -5, and position1
  // finger 2, to 20: they are matched by identifier.
  EXPECT_EQ(pinch.detect(Touch(touchEvent::Moved, 10, {{2, {20, 0}}, {1, {-5, 0}}})), gestureState::Move);
  EXPECT_EQ(pinch.position0[0], -5);
  EXPECT_EQ(pinch.position1[0], 20);
  EXPECT_EQ(pinch.detect(Touch(touchEvent::Ended, 20, {{1, {-6, 0}}, {2, {21, 0}}})), gestureState::End);
  EXPECT_EQ(pinch.startPosition1[0], 10);
  // After the end, moving two fingers is not enough to start again.
  EXPECT_EQ(pinch.detect(Touch(touchEvent::Moved, 30, {{1, {0, 0}}, {2, {10, 0}}})), gestureState::None);

  // Cancelled resets every detector.
  tapDetector tap;
  panDetector pan;
  tap.detect(One(touchEvent::Began, 0, 0));
  pan.detect(One(touchEvent::Began, 0, 0));
  pinch.detect(Touch(touchEvent::Began, 0, {{1, {0, 0}}, {2, {10, 0}}}));
  // One touch is enough to cancel the pinch too, although it began with two.
  const touchEvent cancel = One(touchEvent::Cancelled, 5, 0);
  EXPECT_EQ(tap.detect(cancel), gestureState::None);
  EXPECT_EQ(pan.detect(cancel), gestureState::None);
  EXPECT_EQ(pinch.detect(cancel), gestureState::None);
  // An Invalid stored event marks a detector as idle.
  EXPECT_EQ(tap.tapEvent.type, touchEvent::Invalid);
  EXPECT_EQ(pan.startEvent.type, touchEvent::Invalid);
  EXPECT_EQ(pinch.startEvent.type, touchEvent::Invalid);
}

// An event without touches breaks a precondition of the pinch detector, which stops the program
// with the text matched here.
TEST(GestureDetectorsDeath, PinchWithoutTouches) {
  pinchDetector pinch;
  touchEvent empty;
  empty.type = touchEvent::Moved;
  EXPECT_KESTREL_DEATH(pinch.detect(empty), "newEvent.numTouches > 0");
}

/*
 * Synthetic tracks with a known derivative go into VelocityTracker, and the velocity it answers is
 * compared with that derivative. Feed turns a function x(t) into timed samples for a whole tracker
 * or a bare strategy, while Pan builds input events for the event path. Sample times are in
 * microseconds but velocities are per second, so x takes seconds. Other tests pin down when
 * samples are dropped, how they are weighted, which strategy names exist, how pointer ids are
 * ordered and which misuses are fatal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Input/private/VelocityTracker.h"
#include "kestrel_death.h"

using namespace Kestrel;
using namespace Kestrel::_priv;

namespace {

// One pointer (id 0) at x(t), y = 0; times in microseconds.
template <typename Sink>
void Feed(Sink& tracker, const std::vector<int64_t>& times, const std::function<float(double)>& x) {
  for (int64_t t : times) {
    PointerIdSet ids;
    ids.add(0);
    Position pos[PointerIdSet::MaxIds];
    // The 1e-6 turns microseconds into seconds, so the slope of x is directly the velocity the
    // tests expect.
    pos[0] = {x(t * 1e-6), 0};
    tracker.addMovement(t, ids, pos);
  }
}

std::vector<int64_t> Every(int64_t start, int64_t step, int count) {
  std::vector<int64_t> t;
  for (int i = 0; i < count; ++i) t.push_back(start + step * i);
  return t;
}

InputEvent Pan(InputEvent::Type type, float x, int64_t time) {
  InputEvent e;
  e.type = type;
  e.touchPosition[0][0] = x;
  e.time = time;
  return e;
}

}  // namespace

// 10 pixels in 20 ms make 500 pixels per second. With the end 100 ms later the pause clears the
// history, which leaves one sample and no answer.
TEST(VelocityTracker, Int2FromPanEvents) {
  struct Case { int64_t endDelay; bool answers; float vx; } cases[] = {{20000, true, 500}, {100000, false, 0}};
  for (const Case& c : cases) {
    VelocityTracker t("int2");
    t.addMovement(Pan(InputEvent::PanningStarted, 0, 1000000));
    // Starting from -1 shows that a failing getVelocity still writes 0.
    float vx = -1, vy = -1;
    EXPECT_FALSE(t.getVelocity(0, &vx, &vy));  // one sample
    EXPECT_EQ(vx, 0);
    t.addMovement(Pan(InputEvent::PanningEnded, 10, 1000000 + c.endDelay));
    EXPECT_EQ(t.getVelocity(0, &vx, &vy), c.answers) << c.endDelay;
    EXPECT_NEAR(vx, c.vx, 1e-3);
    // In the 100 ms case this event would be a second sample only 5 ms after the last one, so
    // counting it would turn the answer to true.
    t.addMovement(Pan(InputEvent::MouseMove, 50, 1000000 + c.endDelay + 5000));  // ignored
    EXPECT_EQ(t.getVelocity(0, &vx, &vy), c.answers);
  }
}

// Constant and accelerating motion against the known derivative.
TEST(VelocityTracker, StrategiesOnSyntheticTracks) {
  const auto constant = [](double s) { return static_cast<float>(5 + 400 * s); };
  // The derivative is 400 + 3000 * s, so at the newest sample, 1.152 s, the expected velocity is
  // 3856.
  const auto accelerating = [](double s) { return static_cast<float>(5 + 400 * s + 0.5 * 3000 * s * s); };
  const std::vector<int64_t> times = Every(1000000, 8000, 20);  // 8 ms apart, newest at 1.152 s
  const double newest = times.back() * 1e-6;
  struct Case { const char* name; bool accel; double want; double tol; } cases[] = {
      {"lsq1", false, 400, 0.5},       {"lsq2", false, 400, 0.5},          {"lsq3", false, 400, 1},
      {"wlsq2-delta", false, 400, 0.5}, {"wlsq2-central", false, 400, 0.5}, {"wlsq2-recent", false, 400, 0.5},
      {"lsq2", true, 400 + 3000 * newest, 1}, {"wlsq2-recent", true, 400 + 3000 * newest, 1},
      {"int1", false, 400, 1},         {"int2", false, 400, 1},            {"int2", true, 400 + 3000 * newest, 0.02 * (400 + 3000 * newest)},
      {"legacy", false, 400, 0.5}};
  for (const Case& c : cases) {
    VelocityTracker t(c.name);
    // The explicit std::function gives both branches of the conditional a common type, as each
    // lambda has its own.
    Feed(t, times, c.accel ? std::function<float(double)>(accelerating) : constant);
    float vx = 0, vy = 0;
    ASSERT_TRUE(t.getVelocity(0, &vx, &vy)) << c.name;
    EXPECT_NEAR(vx, c.want, c.tol) << c.name << (c.accel ? " accelerating" : " constant");
    EXPECT_EQ(vy, 0);
  }
  // lsq2 on an accelerating track recovers the acceleration too.
  VelocityTracker t("lsq2");
  Feed(t, times, accelerating);
  VelocityTracker::Estimator e;
  ASSERT_TRUE(t.getEstimator(0, &e));
  EXPECT_EQ(e.degree, 2u);
  // The coefficient belongs to the square of the time, so it is half the acceleration: 3000 / 2.
  EXPECT_NEAR(e.xCoeff[2], 1500, 5);
  EXPECT_NEAR(e.confidence, 1, 1e-3);
}

TEST(VelocityTracker, Int2Converges) {
  // The filter approaches the true velocity as samples come in.
  const auto x = [](double s) { return static_cast<float>(1000 * s); };
  VelocityTracker t("int2");
  float previousError = 1e9f;
  for (int n = 2; n <= 30; n += 7) {
    // Each round starts again at time 0 with more samples (2, 9, 16, 23, 30), so the history of
    // the round before has to go first.
    t.clear();
    Feed(t, Every(0, 16000, n), x);
    float vx, vy;
    ASSERT_TRUE(t.getVelocity(0, &vx, &vy));
    // The error may not grow from round to round, apart from a little float slack. The huge
    // starting value lets the first round pass.
    EXPECT_LE(std::fabs(vx - 1000), previousError + 1e-3f);
    previousError = std::fabs(vx - 1000);
  }
  EXPECT_LT(previousError, 1);
}

TEST(VelocityTracker, TimeLimits) {
  // Samples 1.5 ms apart: the integrating strategy drops the second.
  {
    // Both trackers get the same two samples, 1.5 pixels in 1.5 ms. The integrating one is left
    // with a single sample and gives no answer, while least squares uses both and finds 1000.
    VelocityTracker integ("int2"), lsq("lsq2");
    const auto x = [](double s) { return static_cast<float>(1000 * s); };
    Feed(integ, {0, 1500}, x);
    Feed(lsq, {0, 1500}, x);
    float vx, vy;
    EXPECT_FALSE(integ.getVelocity(0, &vx, &vy));
    ASSERT_TRUE(lsq.getVelocity(0, &vx, &vy));
    EXPECT_NEAR(vx, 1000, 1);
  }
  // Ages 0, 100, 200, 300 and 301 ms: the 301 ms sample (an outlier) is left out.
  {
    // On the strategy itself: through a tracker the 100 ms gaps would clear it.
    LeastSquaresVelocityTrackerStrategy s(1, LeastSquaresVelocityTrackerStrategy::None);
    const std::vector<int64_t> times = {0, 1000, 101000, 201000, 301000};
    // Only the sample at time 0 falls under the 0.5 ms bound and gets the outlier value. The
    // others lie on a line of slope 100, so the outlier would show in the fit at once.
    const auto x = [](double s) { return s < 0.0005 ? 1e6f : static_cast<float>(100 * s); };
    Feed(s, times, x);
    VelocityTracker::Estimator e;
    ASSERT_TRUE(s.getEstimator(0, &e));
    EXPECT_EQ(e.degree, 1u);
    EXPECT_NEAR(e.xCoeff[1], 100, 0.1);
  }
  // A pause of 40 ms clears the history: only the samples after it count.
  for (int64_t pause : {39000, 40000}) {
    VelocityTracker t("lsq1");
    Feed(t, Every(0, 10000, 5), [](double s) { return static_cast<float>(-5000 * s); });
    // The first track ends at 40 ms, so the gap between the tracks is exactly the pause. After 39
    // ms the falling samples are still in the fit and pull it away from 300.
    Feed(t, Every(40000 + pause, 10000, 3), [](double s) { return static_cast<float>(300 * s); });
    float vx, vy;
    ASSERT_TRUE(t.getVelocity(0, &vx, &vy));
    if (pause >= 40000)
      EXPECT_NEAR(vx, 300, 0.1);
    else
      EXPECT_GT(std::fabs(vx - 300), 10);
  }
  // Legacy: 200 ms window, samples within 10 ms of the oldest skipped.
  {
    LegacyVelocityTrackerStrategy s;
    // The newest sample is at 270 ms, so the window reaches back to 70 ms and leaves out the
    // outlier at 0. The oldest one kept is at 250 ms, the one at 255 ms is too close to it, and 4
    // pixels in the remaining 20 ms give 200.
    Feed(s, {0, 250000, 255000, 270000}, [](double s) { return s < 0.1 ? 1e6f : static_cast<float>(200 * s); });
    VelocityTracker::Estimator e;
    ASSERT_TRUE(s.getEstimator(0, &e));
    EXPECT_EQ(e.degree, 1u);
    EXPECT_NEAR(e.xCoeff[1], 200, 0.01);
    float vx, vy;
    VelocityTracker close("legacy");
    Feed(close, {0, 5000}, [](double s) { return static_cast<float>(200 * s); });
    EXPECT_FALSE(close.getVelocity(0, &vx, &vy));  // degree 0
  }
}

TEST(VelocityTracker, Weights) {
  struct Case { LeastSquaresVelocityTrackerStrategy::Weighting w; int64_t ageUs; float want; } cases[] = {
      {LeastSquaresVelocityTrackerStrategy::Central, 5000, 0.75f},
      {LeastSquaresVelocityTrackerStrategy::Central, 55000, 0.75f},
      {LeastSquaresVelocityTrackerStrategy::Central, 30000, 1.0f},
      {LeastSquaresVelocityTrackerStrategy::Central, 90000, 0.5f},
      {LeastSquaresVelocityTrackerStrategy::Recent, 75000, 0.75f},
      {LeastSquaresVelocityTrackerStrategy::Recent, 20000, 1.0f},
      {LeastSquaresVelocityTrackerStrategy::Delta, 5000, 0.75f},
      {LeastSquaresVelocityTrackerStrategy::None, 5000, 1.0f}};
  for (const Case& c : cases) {
    LeastSquaresVelocityTrackerStrategy s(2, c.w);
    PointerIdSet ids;
    ids.add(0);
    Position pos[PointerIdSet::MaxIds];
    s.addMovement(1000000, ids, pos);
    s.addMovement(1000000 + c.ageUs, ids, pos);
    // Index 1 is the older of the two samples, ageUs behind the newest. With just two samples that
    // age is also the gap to the next one, which the Delta row relies on.
    EXPECT_FLOAT_EQ(s.chooseWeight(1), c.want) << c.w << " " << c.ageUs;
  }
}

TEST(VelocityTracker, StrategyNames) {
  for (const char* name : {"lsq1", "lsq2", "lsq3", "wlsq2-delta", "wlsq2-central", "wlsq2-recent", "int1", "int2", "legacy"})
    EXPECT_NE(VelocityTracker::createStrategy(name), nullptr) << name;
  // Names must match exactly: upper case, a trailing space and an empty name all give null.
  for (const char* name : {"LSQ2", "int2 ", "", "lsq4"}) EXPECT_EQ(VelocityTracker::createStrategy(name), nullptr) << name;
  VelocityTracker t("int2");
  // An unknown name is only reported here, whereas the constructor treats it as fatal.
  EXPECT_FALSE(t.configureStrategy("Int2"));
  EXPECT_TRUE(t.configureStrategy("legacy"));
}

TEST(VelocityTracker, PointerIds) {
  PointerIdSet s;
  s.add(7);
  s.add(3);
  // Adding an id twice keeps one entry.
  s.add(7);
  EXPECT_EQ(s.count(), 2);
  // first and last go by the order of adding and return slots, which idAt turns back into ids.
  EXPECT_EQ(s.idAt(s.first()), 7);
  EXPECT_EQ(s.idAt(s.last()), 3);
  s.remove(7);
  s.add(9);  // takes the freed slot 0 but is the newest
  EXPECT_EQ(s.slotOf(9), 0);
  EXPECT_EQ(s.idAt(s.first()), 3);

  VelocityTracker t("lsq2");
  PointerIdSet two;
  two.add(5);
  two.add(6);
  Position pos[PointerIdSet::MaxIds];
  t.addMovement(0, two, pos);
  EXPECT_EQ(t.getActivePointerId(), 5);
  // When the active pointer is cleared, the remaining one takes over.
  t.clearPointers({5});
  EXPECT_EQ(t.getActivePointerId(), 6);
}

TEST(VelocityTrackerDeath, Fatal) {
  EXPECT_KESTREL_DEATH(VelocityTracker t("nope"), "configure stragegy failed: nope");
  PointerIdSet s;
  EXPECT_KESTREL_DEATH(s.first(), "no id in set");
  EXPECT_KESTREL_DEATH(s.slotOf(4), "id: 4 not found in set");
  // The set holds 32 ids, so 0 to 31 fit and id 32 is the first to fail.
  EXPECT_KESTREL_DEATH(
      {
        for (int i = 0; i < 33; ++i) s.add(i);
      },
      "failed add id: 32, id set full");
}

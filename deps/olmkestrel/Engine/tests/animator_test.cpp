// The key-frame animator and its time curves.
#include <gtest/gtest.h>

#include <tuple>

#include "Engine/Control/Animator.h"
#include "kestrel_death.h"

namespace Kestrel {
namespace {

using Pair = std::tuple<float, float>;

// The expected values fit 1 - (1 - x)^(2 * factor) for the decelerating curve: at x = 0.5, factor
// 1 gives 1 - 0.25 = 0.75 and factor 2 gives 1 - 0.0625 = 0.9375.
TEST(TimeInterpolators, CurvesAtTheirKnownPoints) {
  struct Case {
    Ptr<TimeInterpolator> curve;
    float x, y;
  };
  const Case cases[] = {
      {RefCounted::Create<AccelerateDecelerateInterpolator>(), 0.0f, 0.0f},
      {RefCounted::Create<AccelerateDecelerateInterpolator>(), 0.5f, 0.5f},
      {RefCounted::Create<AccelerateDecelerateInterpolator>(), 1.0f, 1.0f},
      {RefCounted::Create<DecelerateInterpolator>(1.0f), 0.5f, 0.75f},
      {RefCounted::Create<DecelerateInterpolator>(2.0f), 0.5f, 0.9375f},
      {RefCounted::Create<DecelerateInterpolator>(2.0f), 1.0f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve->GetInterpolation(c.x), c.y, 1e-6f) << c.x;
}

TEST(Animator, EvaluatesBetweenTheKeyframesThroughTheirCurves) {
  Animator<Pair> a;
  a.BeginWith(Pair(0.0f, 10.0f));
  a.Keyframe(0.5f, Pair(1.0f, 20.0f), RefCounted::Create<DecelerateInterpolator>(1.0f));
  a.Keyframe(1.0f, Pair(3.0f, 0.0f), Ptr<TimeInterpolator>(RefCounted::Create<AccelerateDecelerateInterpolator>()));
  struct Case {
    float f, first, second;
  };
  // 0.25 is x = 0.5 of the first span (0.75 decelerated); 0.75 is x = 0.5 of the second.
  for (const Case& c : {Case{0.0f, 0.0f, 10.0f}, Case{0.25f, 0.75f, 17.5f}, Case{0.5f, 1.0f, 20.0f},
                        Case{0.75f, 2.0f, 10.0f}, Case{1.0f, 3.0f, 0.0f}}) {
    // Both tuple elements share the curve's output. At 0.25 the second one is 10 + 0.75 * 10 =
    // 17.5; at 0.75 it is 20 - 0.5 * 20 = 10.
    const Pair v = a.Evaluate(c.f);
    EXPECT_NEAR(std::get<0>(v), c.first, 1e-5f) << c.f;
    EXPECT_NEAR(std::get<1>(v), c.second, 1e-4f) << c.f;
  }
}

TEST(Animator, ProgressFinishesAtTheDurationAndBeginWithRestarts) {
  Animator<Pair> a;
  // The default duration, read before SetDuration replaces it.
  EXPECT_EQ(a.GetDuration(), 300000);
  a.BeginWith(Pair(0.0f, 0.0f));
  a.Keyframe(1.0f, Pair(1.0f, 1.0f), RefCounted::Create<DecelerateInterpolator>(1.0f));
  a.SetDuration(1000);
  a.Start();
  EXPECT_TRUE(a.IsRunning());
  // Times are passed in relative to the recorded start, so the test needs no sleep: 250 of 1000 is
  // 0.25.
  EXPECT_NEAR(a.Progress(a.GetStartTime() + 250), 0.25f, 1e-6f);
  EXPECT_FALSE(a.IsFinished());
  // Past the end, progress is clamped to 1, and this call is what marks the animator finished.
  EXPECT_EQ(a.Progress(a.GetStartTime() + 5000), 1.0f);
  EXPECT_TRUE(a.IsFinished());
  a.BeginWith(Pair(1.0f, 1.0f));
  EXPECT_FALSE(a.IsStarted());
  EXPECT_FALSE(a.IsFinished());
  // BeginWith dropped the earlier keyframes, so only the new starting one is counted.
  EXPECT_EQ(a.KeyframeCount(), 1);
}

TEST(AnimatorDeathTest, ContractViolationsAbortWithTheirMessages) {
  EXPECT_KESTREL_DEATH(
      {
        Animator<Pair> a;
        a.Keyframe(1.0f, Pair(0.0f, 0.0f), Ptr<TimeInterpolator>());
      },
      "must call BeginWith before @method Keyframe");
  // Fractions must strictly increase: repeating 0.5 already aborts.
  EXPECT_KESTREL_DEATH(
      {
        Animator<Pair> a;
        a.BeginWith(Pair(0.0f, 0.0f));
        a.Keyframe(0.5f, Pair(0.0f, 0.0f), Ptr<TimeInterpolator>());
        a.Keyframe(0.5f, Pair(0.0f, 0.0f), Ptr<TimeInterpolator>());
      },
      "Keyframe fraction small than the previous one, current: 0.50, prev: 0.50");
  // The starting value alone gives no span to interpolate over, so Evaluate aborts.
  EXPECT_KESTREL_DEATH(
      {
        Animator<Pair> a;
        a.BeginWith(Pair(0.0f, 0.0f));
        a.Evaluate(0.5f);
      },
      "must set at least one keyframe with @method Keyframe");
}

}  // namespace
}  // namespace Kestrel

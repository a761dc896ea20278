#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Engine/Control/FlingScroller.h"

using Kestrel::FlingScroller;

TEST(FlingScroller, DurationAndTravel) {
  FlingScroller s;
  EXPECT_FALSE(s.IsRunning());
  EXPECT_NEAR(s.GetSplineDeceleration(1000), -0.2239, 1e-4);
  s.Fling(0, 0, 1000, 0, -10000, 10000, -10000, 10000);
  EXPECT_TRUE(s.IsRunning());
  EXPECT_NEAR(s.GetDuration() / 1e6, 0.848, 1e-3);
  EXPECT_NEAR(s.GetFinalX(), 296.8, 0.1);
  EXPECT_NEAR(s.GetSplineFlingDistance(1000), 296.8, 0.1);
  EXPECT_EQ(s.GetSplineFlingDuration(1000), s.GetDuration());
  // A diagonal fling travels the same distance along its direction.
  s.Fling(10, 20, 600, 800, -10000, 10000, -10000, 10000);
  EXPECT_NEAR(std::hypot(s.GetFinalX() - 10, s.GetFinalY() - 20), 296.8, 0.1);
  const int64_t duration = s.GetDuration();
  s.Stop();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetFinalX(), 0);
  EXPECT_EQ(s.GetDuration(), duration);  // stopping keeps the duration
}

TEST(FlingScroller, ZeroVelocityFinishesAtTheStart) {
  FlingScroller s;
  s.Fling(5, 6, 0, 0, 0, 100, 0, 100);
  EXPECT_EQ(s.GetDuration(), 0);
  s.Update();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetCurrX(), 5);
  EXPECT_EQ(s.GetCurrY(), 6);
}

TEST(FlingScroller, Bounds) {
  FlingScroller s;
  s.Fling(0, 0, 1000, 0, -50, 100, -50, 50);
  EXPECT_EQ(s.GetFinalX(), 100);
  // Crossed bounds: max wins.
  s.Fling(0, 0, 1000, 0, 200, 100, -50, 50);
  EXPECT_EQ(s.GetFinalX(), 100);

  s.Fling(0, 0, 400, 0, -50, 30, -50, 50);
  float last = 0;
  while (s.IsRunning()) {
    s.Update();
    EXPECT_LE(s.GetCurrX(), 30);
    EXPECT_GE(s.GetCurrX(), last);
    last = s.GetCurrX();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(s.GetCurrX(), 30);
}

TEST(FlingScroller, EndsAtFinalAfterTheDuration) {
  FlingScroller s;
  // A fling of some 25 s is still under way right after it starts.
  s.Fling(0, 0, 100000, 0, -1e9f, 1e9f, -1e9f, 1e9f);
  ASSERT_GT(s.GetDuration(), 20000000);
  s.Update();
  EXPECT_TRUE(s.IsRunning());
  EXPECT_GE(s.GetCurrX(), 0);
  EXPECT_LT(s.GetCurrX(), s.GetFinalX());

  s.Fling(0, 0, 10, -10, -1000, 1000, -1000, 1000);
  ASSERT_LT(s.GetDuration(), 100000);
  std::this_thread::sleep_for(std::chrono::microseconds(s.GetDuration() + 1000));
  s.Update();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetCurrX(), s.GetFinalX());
  EXPECT_EQ(s.GetCurrY(), s.GetFinalY());
}

// A velocity that is not a number coasts nowhere, as a still one does; one
// too fast for the clock's range takes the longest duration the clock counts.
TEST(FlingScroller, VelocitiesWithoutADuration) {
  struct Case {
    const char* name;
    float vx;
    int64_t duration;
    float finalX;
  };
  const float nan = std::nanf(""), inf = INFINITY;
  for (const Case c : {Case{"not a number", nan, 0, 5}, Case{"infinite", inf, 0, 5},
                       Case{"beyond the clock", 1e38f, INT64_MAX, 100}}) {
    FlingScroller s;
    s.Fling(5, 6, c.vx, 0, 0, 100, 0, 100);
    EXPECT_EQ(s.GetDuration(), c.duration) << c.name;
    EXPECT_EQ(s.GetFinalX(), c.finalX) << c.name;
    s.Update();
    EXPECT_TRUE(std::isfinite(s.GetCurrX())) << c.name;
  }
}

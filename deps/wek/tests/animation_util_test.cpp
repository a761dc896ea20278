// The animation helpers against closed forms: easing as 4 t^3 and 1 - 4 (1 - t)^3,
// rotation interpolation about a fixed axis as the angle interpolated.
#include "Foundation/Util/animation_util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "llog/testing/log_capture.h"

namespace wek {
namespace {

TEST(AnimationUtil, EaseInOutCubicFollowsItsTwoCubics) {
  for (const double t : {-0.5, 0.0, 0.1, 0.25, 0.4999, 0.5, 0.6, 0.75, 0.9, 1.0, 1.5}) {
    const double expected = t < 0.5 ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
    EXPECT_NEAR(EaseInOutCubic(t), expected, 1e-12) << t;
  }
  EXPECT_DOUBLE_EQ(EaseInOutCubic(0.25), 0.0625);
  EXPECT_DOUBLE_EQ(EaseInOutCubic(0.75), 0.9375);
  EXPECT_DOUBLE_EQ(EaseInOutCubic(0.5), 0.5);
}

// Below the middle the cube is the power function's, the exact cube rounded
// once; three rounded products land one step off at these points.
TEST(AnimationUtil, EaseInOutCubicFirstHalfIsTheRoundedCube) {
  EXPECT_EQ(EaseInOutCubic(0.3), 0.10799999999999998);
  EXPECT_EQ(EaseInOutCubic(0.15), 0.013499999999999998);
}

// The rotation by `angle` about a unit axis, (x, y, z, w).
Quat AxisAngle(const std::array<float, 3>& axis, double angle) {
  const double s = std::sin(angle / 2);
  return {static_cast<float>(axis[0] * s), static_cast<float>(axis[1] * s), static_cast<float>(axis[2] * s),
          static_cast<float>(std::cos(angle / 2))};
}

void ExpectNear(const Quat& a, const Quat& b, float tolerance) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(AnimationUtil, SlerpAboutOneAxisInterpolatesTheAngle) {
  const float r = 1.0f / std::sqrt(3.0f);
  struct Case {
    std::array<float, 3> axis;
    double from, to;  // radians, less than a half turn apart
  } cases[] = {{{0, 0, 1}, 0.0, 1.2}, {{1, 0, 0}, -0.7, 2.1}, {{r, r, r}, 0.3, -2.5}, {{0, 1, 0}, 0.0, 1e-3}};
  for (const Case& c : cases) {
    for (const float t : {0.0f, 0.2f, 0.5f, 0.77f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to << " t " << t);
      const Quat q0 = AxisAngle(c.axis, c.from), q1 = AxisAngle(c.axis, c.to);
      const Quat expected = AxisAngle(c.axis, c.from + (c.to - c.from) * t);
      ExpectNear(SlerpQuat(q0, q1, t), expected, 2e-5f);
      // The same rotation written negated: still the shorter arc.
      const Quat negated{-q1[0], -q1[1], -q1[2], -q1[3]};
      ExpectNear(SlerpQuat(q0, negated, t), expected, 2e-5f);
    }
  }
}

TEST(AnimationUtil, SlerpOfTheIdentityAndItsNegationIsTheIdentity) {
  const Quat identity{0, 0, 0, 1}, negated{0, 0, 0, -1};
  for (const float t : {0.0f, 0.3f, 1.0f}) ExpectNear(SlerpQuat(identity, negated, t), identity, 0.0f);
  // t = 1 of a pair a negative dot product apart gives -q1.
  const Quat q0 = AxisAngle({0, 0, 1}, 0.2), q1 = AxisAngle({0, 0, 1}, 0.9);
  const Quat minus{-q1[0], -q1[1], -q1[2], -q1[3]};
  ExpectNear(SlerpQuat(q0, minus, 1.0f), q1, 1e-6f);
}

TEST(AnimationUtil, SyncRatioClampsWithTheTolerance) {
  struct Case {
    double ratio, result;
    const char* logged;  // null: nothing logged
  } cases[] = {{-0.5, 0.0, " force less animation ratio from "},
               {1.5, 1.0, " force geater animation ratio from 1.500000 to 1.0 "},
               {0.3, 0.3, nullptr},
               {-1e-7, -1e-7, nullptr},
               {1.0000005, 1.0000005, nullptr}};
  for (const Case& c : cases) {
    llog::testing::LogCapture log;
    EXPECT_EQ(syncRatio(c.ratio), c.result) << c.ratio;
    const std::string text = log.Text();
    if (c.logged) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
      EXPECT_NE(text.find(" E "), std::string::npos) << text;
    } else {
      EXPECT_TRUE(text.empty()) << text;
    }
  }
}

TEST(AnimationUtil, LerpAnimationStateInterpolatesScalarsAndRotationOnly) {
  AnimationState start, end;
  start.fov = 60, start.distance = 1, start.roll = -10, start.rotation = AxisAngle({0, 1, 0}, 0.0);
  end.fov = 100, end.distance = 3, end.roll = 30, end.rotation = AxisAngle({0, 1, 0}, 1.0);
  AnimationState out;
  out.viewMode = 7;
  LerpAnimationState(0.25f, start, end, out);
  EXPECT_FLOAT_EQ(out.fov, 70);
  EXPECT_FLOAT_EQ(out.distance, 1.5);
  EXPECT_FLOAT_EQ(out.roll, 0);
  ExpectNear(out.rotation, AxisAngle({0, 1, 0}, 0.25), 2e-5f);
  EXPECT_EQ(out.viewMode, 7);
}

}  // namespace
}  // namespace wek

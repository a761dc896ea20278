/*
 * Feeds small synthetic yaw motions to three online orientation filters and compares what they
 * release with hand-worked values or bounds. Each test builds its own filters, calls Feed with
 * increasing times, then reads the output queues directly. OrientNonLinearFilter and the
 * sliding-window filter answer −2 until SetLens has run, while the no-buffer filter works without
 * a lens. The queues hold conjugates of the fed orientations, so a camera at Yaw(0.1) is expected
 * there as Yaw(-0.1).
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orient_filters/orient_non_linear_filter.h"
#include "orient_filters/orient_non_linear_no_buffer_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

template <typename Filter>
void SetLens(Filter& f) {
  const LensCalib c = testing_fixture::FisheyeRecord();
  ASSERT_TRUE(f.SetLensRecord(c));
  f.boundary_->Setup({1.0, 1.5, 1280, 720});
}

TEST(NonLinearFilterTest, GainGrowsWithTheDeviation) {
  OrientNonLinearNoBufferFilter f;
  f.Feed(Eigen::Quaterniond::Identity(), 0, -1);
  EXPECT_TRUE(f.outputOrients_.back().isApprox(Eigen::Quaterniond::Identity()));

  // 3°: inside the 2° half-angle limit; the headroom bisection stops at
  // k = 1.3125.
  f.Feed(Yaw(3 * kDeg), 1, -1);
  // The limit applies to half-angles: 3° has the half-angle 1.5°, and 1.5° · 1.3125 = 1.97° is
  // just under 2°. That gives o = 0.762 and a gain of (0.524² + 0.06) · 0.05 ≈ 0.0167, so the
  // output moves about 0.05° of the 3°.
  const double o = 1 / 1.3125;
  const double g = (std::pow((o - 0.5) * 2, 2) + 0.06) * 0.05;
  EXPECT_NEAR(f.outputOrients_.back().angularDistance(Eigen::Quaterniond::Identity()), g * 3 * kDeg, 1e-12);

  // 5° beyond the limit: the full gain 0.053, raised 5 % per sample beyond.
  OrientNonLinearNoBufferFilter h;
  h.Feed(Eigen::Quaterniond::Identity(), 0, -1);
  h.Feed(Yaw(5 * kDeg), 1, -1);
  const double g1 = 0.053 * 1.05;
  EXPECT_NEAR(h.outputOrients_.back().angularDistance(Eigen::Quaterniond::Identity()), g1 * 5 * kDeg, 1e-12);
  h.Feed(Yaw(5 * kDeg), 2, -1);
  const double g2 = 0.053 * 1.10;
  // After the first step (1 − g1) · 5° ≈ 4.72° is left. Half of that still exceeds 2°, so the
  // second sample also counts as beyond the limit and its gain rises to 0.0583.
  const double expected = g1 * 5 * kDeg + g2 * (1 - g1) * 5 * kDeg;
  EXPECT_NEAR(h.outputOrients_.back().angularDistance(Eigen::Quaterniond::Identity()), expected, 1e-12);
  EXPECT_EQ(h.catchUp_, 2);

  // A constant input stays put.
  OrientNonLinearNoBufferFilter still;
  for (int i = 0; i < 5; ++i) still.Feed(Yaw(0.4), i, -1);
  EXPECT_TRUE(still.outputOrients_.back().isApprox(Yaw(-0.4)));
}

TEST(NonLinearFilterTest, NeedsALensAndFollowsALargeTurn) {
  OrientNonLinearFilter f;
  EXPECT_EQ(f.Feed(Yaw(0.1), 0, -1), -2);
  EXPECT_TRUE(f.outputOrients_.empty());
  SetLens(f);
  f.stabType_ = 1;
  // Shake of ±0.5° is held; a 30° pan is followed.
  for (int i = 0; i < 300; ++i) {
    const double t = i / 30.0;
    // The pan starts at 5 s, turns 20° per second and ends at 6.5 s, which leaves about 3.5 s to
    // catch up before the check at 10 s.
    const double pan = t < 5 ? 0 : std::min(30 * kDeg, (t - 5) * 20 * kDeg);
    ASSERT_EQ(f.Feed(Yaw(pan + 0.5 * kDeg * std::sin(2 * M_PI * 7 * t)), t, -1), 0);
  }
  Eigen::Quaterniond out;
  f.Feed(Yaw(30 * kDeg), 10, -1);
  // GetFedOrientation answers in the convention of Feed, so the result is compared with Yaw(30°)
  // and not with its conjugate.
  ASSERT_EQ(std::abs(f.GetFedOrientation(10, out)), 0);
  EXPECT_LT(out.angularDistance(Yaw(30 * kDeg)), 4 * kDeg);
}

TEST(SlidingWindowFilterTest, ReleasesWindowSizeSamplesLate) {
  OrientNonLinearSlidingWindowFilter f;
  EXPECT_EQ(f.Feed(Yaw(0.1), 0, -1), -2);
  SetLens(f);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f.Feed(Yaw(0.1), i / 30.0, -1), 0);
  EXPECT_TRUE(f.outputTimes_.empty());
  EXPECT_TRUE(f.inputOrients_.front().isApprox(Yaw(-0.1)));
  f.Feed(Yaw(0.1), 5 / 30.0, -1);
  ASSERT_EQ(f.outputTimes_.size(), 1u);
  EXPECT_EQ(f.outputTimes_.front(), 0.0);
  // A camera held still: every entry is the camera orientation.
  for (const Eigen::Quaterniond& q : f.outputOrients_) EXPECT_TRUE(q.isApprox(Yaw(-0.1), 1e-12));
  for (const Eigen::Quaterniond& q : f.inputOrients_) EXPECT_TRUE(q.isApprox(Yaw(-0.1), 1e-12));
}

// A hand-held shake on a slow pan: the released path turns less from frame
// to frame than the camera, and stays within the limit of it.
TEST(SlidingWindowFilterTest, SmoothsShakeWithinTheLimit) {
  OrientNonLinearSlidingWindowFilter f;
  SetLens(f);
  std::vector<Eigen::Quaterniond> camera;
  for (int i = 0; i < 200; ++i) {
    const double t = i / 30.0;
    camera.push_back(Yaw(0.2 * t + 0.8 * kDeg * std::sin(2 * M_PI * 9 * t)));
    ASSERT_EQ(f.Feed(camera.back(), t, -1), 0);
  }
  ASSERT_GE(f.outputOrients_.size(), 2u);
  double cameraJerk = 0, outputJerk = 0;
  const size_t n = f.outputOrients_.size();
  // Five samples are still waiting in the window and the queue holds the last n releases, so
  // release k belongs to camera sample first + k.
  const size_t first = 200 - 5 - n;  // the index of the first kept release
  for (size_t k = 1; k + 1 < n; ++k) {
    // The angle between two successive steps, a discrete second difference: a steady turn about
    // one axis gives 0, so the pan adds nothing and the shake is what gets compared.
    const auto bend = [](const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, const Eigen::Quaterniond& c) {
      return (b * a.conjugate()).angularDistance(c * b.conjugate());
    };
    outputJerk += bend(f.outputOrients_[k - 1], f.outputOrients_[k], f.outputOrients_[k + 1]);
    cameraJerk += bend(camera[first + k - 1], camera[first + k], camera[first + k + 1]);
    // limitCos_ is the cosine of a half-angle while angularDistance returns the full angle, hence
    // the factor 2.
    EXPECT_LT(f.outputOrients_[k].angularDistance(camera[first + k].conjugate()), 2 * std::acos(f.limitCos_) + 1e-9);
  }
  EXPECT_LT(outputJerk, 0.5 * cameraJerk);
}

}  // namespace
}  // namespace cvn

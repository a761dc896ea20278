#include <gtest/gtest.h>

#include <cmath>

#include "orient_filters/gimbal_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter_pro.h"
#include "orient_filters/orient_path_plan_sliding_window_filter.h"
#include "orient_filters/orient_sliding_window_filter.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Turn(double a, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(a, axis.normalized()));
}

template <typename Filter>
void SetLens(Filter& f) {
  const LensCalib c = testing_fixture::FisheyeRecord();
  ASSERT_TRUE(f.SetLensRecord(c));
  f.boundary_->Setup({1.0, 1.5, 1280, 720});
}

TEST(GimbalFilterTest, PanTiltRollRoundTrip) {
  const Eigen::Vector3d ptr(0.2, -0.1, 0.05);  // half-turns
  const Eigen::Quaterniond r = Turn(ptr.z() * M_PI, Eigen::Vector3d::UnitX()) *
                               Turn(ptr.y() * M_PI, Eigen::Vector3d::UnitY()) *
                               Turn(ptr.x() * M_PI, Eigen::Vector3d::UnitZ());
  EXPECT_TRUE(GimbalFilter::DecomposePanTiltRoll(r).isApprox(ptr, 1e-12));
  EXPECT_TRUE(GimbalFilter::DecomposePanTiltRoll(Eigen::Quaterniond::Identity()).isZero(1e-15));
}

TEST(GimbalFilterTest, StillCameraAndReleaseLag) {
  GimbalFilter f;
  EXPECT_EQ(f.Feed(Turn(0.3, Eigen::Vector3d::UnitZ()), 0, -1), -2);
  EXPECT_TRUE(f.samples_.empty());
  SetLens(f);
  for (int i = 0; i < 9; ++i) f.Feed(Turn(0.3, Eigen::Vector3d::UnitZ()), i, -1);
  EXPECT_TRUE(f.outputTimes_.empty());
  f.Feed(Turn(0.3, Eigen::Vector3d::UnitZ()), 9, -1);
  ASSERT_EQ(f.outputTimes_.size(), 1u);
  EXPECT_EQ(f.outputTimes_.front(), 0.0);
  EXPECT_TRUE(f.outputOrients_.front().isApprox(Turn(-0.3, Eigen::Vector3d::UnitZ()), 1e-12));
  EXPECT_EQ(f.panRate_, 0);
  f.Finish();
  EXPECT_TRUE(f.samples_.empty());
  EXPECT_EQ(f.outputTimes_.size(), 10u);
  EXPECT_FALSE(f.started_);
}

// A camera panning 1° per sample: the gimbal's pan rate stays within its
// outer-zone top speed and the hard limit keeps the oldest buffered sample
// within 16° of the gimbal.
TEST(GimbalFilterTest, HardLimitHoldsTheLag) {
  GimbalFilter f;
  SetLens(f);
  for (int i = 0; i < 200; ++i) {
    f.Feed(Turn(i * kDeg, Eigen::Vector3d::UnitZ()), i / 30.0, -1);
    if (f.samples_.empty() || f.outputOrients_.empty()) continue;
    const Eigen::Vector3d lag = GimbalFilter::DecomposePanTiltRoll(f.gimbal_.conjugate() * f.samples_.front());
    ASSERT_LE(std::abs(lag.x()), 16.0 / 180 + 1.0 / 180 + 1e-9) << i;
    ASSERT_LE(std::abs(f.panRate_), 3.0 / 180 + 1.0 / 180 + 1e-9) << i;
  }
  // Caught up with the pan: the gimbal turns at the camera's 1° a sample.
  EXPECT_NEAR(std::abs(f.panRate_), 1.0 / 180, 0.2 / 180);
}

TEST(ProFilterTest, StillCameraAndStepHistory) {
  OrientNonLinearSlidingWindowFilterPro f;
  EXPECT_EQ(f.Feed(Eigen::Quaterniond::Identity(), 0, -1), -2);
  SetLens(f);
  const Eigen::Quaterniond camera = Turn(0.2, Eigen::Vector3d::UnitZ());
  for (int i = 0; i < 60; ++i) ASSERT_EQ(f.Feed(camera, i / 30.0, -1), 0);
  EXPECT_EQ(f.stepHistory_.size(), 50u);
  EXPECT_NEAR(f.meanStep_.angularDistance(Eigen::Quaterniond::Identity()), 0, 1e-9);
  ASSERT_EQ(f.outputTimes_.size(), 21u);
  for (const Eigen::Quaterniond& q : f.outputOrients_) EXPECT_LT(q.angularDistance(camera.conjugate()), 1e-6);
}

// Shake on a slow pan through both planning filters: the released path turns
// less from frame to frame than the camera and stays inside the lens.
template <typename Filter>
void SmoothsShake(Filter& f) {
  SetLens(f);
  std::vector<Eigen::Quaterniond> camera;
  for (int i = 0; i < 200; ++i) {
    const double t = i / 30.0;
    camera.push_back(Turn(0.2 * t + 0.8 * kDeg * std::sin(2 * M_PI * 9 * t), Eigen::Vector3d::UnitZ()));
    ASSERT_EQ(f.Feed(camera.back(), t, -1), 0);
  }
  const size_t n = f.outputOrients_.size();
  ASSERT_GE(n, 3u);
  const size_t first = 200 - static_cast<size_t>(f.windowSize_) - n;
  const auto bend = [](const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, const Eigen::Quaterniond& c) {
    return (b * a.conjugate()).angularDistance(c * b.conjugate());
  };
  double cameraJerk = 0, outputJerk = 0;
  for (size_t k = 1; k + 1 < n; ++k) {
    outputJerk += bend(f.outputOrients_[k - 1], f.outputOrients_[k], f.outputOrients_[k + 1]);
    cameraJerk += bend(camera[first + k - 1], camera[first + k], camera[first + k + 1]);
    EXPECT_FALSE(f.boundary_->IsOutOfView(camera[first + k] * f.outputOrients_[k])) << k;
  }
  EXPECT_LT(outputJerk, 0.5 * cameraJerk);
}

TEST(PathPlanFilterTest, SmoothsShake) {
  OrientPathPlanSlidingWindowFilter f;
  SmoothsShake(f);
}

TEST(ProFilterTest, SmoothsShake) {
  OrientNonLinearSlidingWindowFilterPro f;
  SmoothsShake(f);
}

TEST(PathPlanFilterTest, FirstSampleIsItsOwnTarget) {
  OrientPathPlanSlidingWindowFilter f;
  EXPECT_EQ(f.Feed(Eigen::Quaterniond::Identity(), 0, -1), -2);
  SetLens(f);
  const Eigen::Quaterniond camera = Turn(0.3, Eigen::Vector3d(1, 1, 0));
  f.Feed(camera, 0, -1);
  ASSERT_EQ(f.inputOrients_.size(), 1u);
  EXPECT_TRUE(f.inputOrients_.front().isApprox(camera.conjugate()));
  EXPECT_TRUE(f.targetWindow_.front().isApprox(camera.conjugate()));
  for (int i = 1; i < 10; ++i) f.Feed(camera, i / 30.0, -1);
  ASSERT_EQ(f.outputTimes_.size(), 5u);
  for (const Eigen::Quaterniond& q : f.outputOrients_) EXPECT_LT(q.angularDistance(camera.conjugate()), 1e-9);
}

// The window mean through the outer products: a pair about one axis gives
// the rotation halfway (the known answer for two equal weights), a sign
// flip changes nothing, and the filter releases each full window's mean at
// its middle time.
TEST(OrientSlidingWindowFilterTest, WindowMeanOfOuterProducts) {
  const Eigen::Vector3d axis(1, 2, 2);
  struct Case {
    const char* name;
    std::deque<Eigen::Quaterniond> window;
    Eigen::Quaterniond mean;
  };
  const Eigen::Quaterniond a = Turn(0.1, axis), b = Turn(0.7, axis);
  const Case cases[] = {
      {"one", {a}, a},
      {"a pair about one axis", {a, b}, Turn(0.4, axis)},
      {"a pair with one sign flipped", {a, Eigen::Quaterniond(-b.coeffs())}, Turn(0.4, axis)},
      {"symmetric about the identity", {Turn(-0.3, axis), Turn(0.3, axis), Eigen::Quaterniond::Identity()},
       Eigen::Quaterniond::Identity()},
      {"empty", {}, Eigen::Quaterniond::Identity()},
  };
  for (const Case& c : cases) {
    const Eigen::Quaterniond mean = OrientSlidingWindowFilter::WindowMean(c.window);
    EXPECT_NEAR(mean.norm(), 1.0, 1e-12) << c.name;
    EXPECT_GE(mean.w(), 0.0) << c.name;
    EXPECT_LT(mean.angularDistance(c.mean), 1e-9) << c.name;
  }
  const Eigen::Matrix4d sum = OrientSlidingWindowFilter::OuterProductSum({a, b});
  EXPECT_NEAR(sum.trace(), 2.0, 1e-12);  // unit quaternions
  EXPECT_LT((sum - sum.transpose()).norm(), 1e-15);

  OrientSlidingWindowFilter f;
  EXPECT_EQ(f.Feed(a, 0, -1), -2);
  SetLens(f);
  f.windowSize_ = 3;
  const double times[] = {0.0, 0.1, 0.2, 0.3};
  const Eigen::Quaterniond fed[] = {Turn(0.1, Eigen::Vector3d::UnitZ()), Turn(0.2, Eigen::Vector3d::UnitZ()),
                                    Turn(0.3, Eigen::Vector3d::UnitZ()), Turn(0.4, Eigen::Vector3d::UnitZ())};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(f.Feed(fed[i], times[i], -1), 0);
  ASSERT_EQ(f.outputTimes_.size(), 2u);
  EXPECT_EQ(f.outputTimes_[0], 0.1);
  EXPECT_EQ(f.outputTimes_[1], 0.2);
  // The internal form is the conjugate: the mean of the first window is a
  // turn of −0.2 about z.
  EXPECT_LT(f.outputOrients_[0].angularDistance(Turn(-0.2, Eigen::Vector3d::UnitZ())), 1e-9);
  EXPECT_LT(f.outputOrients_[1].angularDistance(Turn(-0.3, Eigen::Vector3d::UnitZ())), 1e-9);
}

// The path filter's two further steps: the two-value headroom search hands
// its values to every test and answers as the one-value search with them
// bound; the entry step takes the target for an empty window and otherwise
// moves the newest entry toward the target along their arc.
TEST(PathPlanFilterTest, TwoValueHeadroomAndTheEntryStep) {
  for (double angle : {0.02, 0.1, 0.6}) {
    const Eigen::Quaterniond d = Turn(angle, Eigen::Vector3d(0, 1, 1));
    std::vector<std::pair<double, double>> seen;
    const double two = OrientPathPlanSlidingWindowFilter::HeadroomSearch(
        d,
        [&](const Eigen::Quaterniond& y, double a, double b) {
          seen.emplace_back(a, b);
          return std::abs(y.w()) > a;
        },
        std::cos(0.25), 7.0);
    const double one = OrientPathPlanSlidingWindowFilter::HeadroomSearch(
        d, [](const Eigen::Quaterniond& y) { return std::abs(y.w()) > std::cos(0.25); });
    EXPECT_EQ(two, one) << angle;
    ASSERT_FALSE(seen.empty());
    for (const auto& [a, b] : seen) EXPECT_TRUE(a == std::cos(0.25) && b == 7.0);
  }

  OrientPathPlanSlidingWindowFilter f;
  SetLens(f);
  const Eigen::Quaterniond p = Turn(0.05, Eigen::Vector3d::UnitZ());
  EXPECT_TRUE(f.FollowAndAdapt(p, p, Eigen::Quaterniond::Identity()).isApprox(p));
  EXPECT_TRUE(f.inputOrients_.empty());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(f.Feed(Eigen::Quaterniond::Identity(), i / 30.0, -1), 0);
  const Eigen::Quaterniond newest = f.inputOrients_.back();
  const Eigen::Quaterniond w = f.FollowAndAdapt(p, p, Eigen::Quaterniond::Identity());
  EXPECT_GT(w.angularDistance(newest), 0.0);
  EXPECT_NEAR(w.angularDistance(newest) + w.angularDistance(p), newest.angularDistance(p), 1e-9);
  EXPECT_EQ(f.inputOrients_.size(), 4u);  // the step appends nothing
}

// The Pro filter's subdivision: the candidates between two indices become
// the spherical midpoints of their neighbours, level by level, each kept
// inside the image; a view far outside is brought to the border.
TEST(ProFilterTest, SubdivisionAndFitInside) {
  OrientNonLinearSlidingWindowFilterPro f;
  SetLens(f);
  const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
  f.inputOrients_.assign(5, Eigen::Quaterniond::Identity());
  f.candidates_ = {Turn(0, z), Turn(0.3, z), Turn(-0.3, z), Turn(0.2, z), Turn(0.04, z)};
  f.SubdivideCandidates(0, 4);
  const double expected[] = {0, 0.01, 0.02, 0.03, 0.04};
  for (size_t i = 0; i < 5; ++i) EXPECT_LT(f.candidates_[i].angularDistance(Turn(expected[i], z)), 1e-9) << i;
  const auto before = f.candidates_;
  f.SubdivideCandidates(1, 2);
  f.SubdivideCandidates(3, 9);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(f.candidates_[i].isApprox(before[i])) << i;

  const Eigen::Quaterniond small = Turn(0.01, Eigen::Vector3d::UnitY());
  EXPECT_TRUE(f.FitInside(Eigen::Quaterniond::Identity(), small).isApprox(small));
  const Eigen::Quaterniond far = Turn(1.2, Eigen::Vector3d::UnitY());
  const Eigen::Quaterniond fitted = f.FitInside(Eigen::Quaterniond::Identity(), far);
  EXPECT_LT(fitted.angularDistance(Eigen::Quaterniond::Identity()), far.angularDistance(Eigen::Quaterniond::Identity()));
  EXPECT_GE(f.boundary_->GetBorderMargin(fitted).minCoeff(), -1.0);
}

}  // namespace
}  // namespace cvn

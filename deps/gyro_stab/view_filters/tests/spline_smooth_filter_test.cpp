#include "view_filters/footage/spline_smooth_filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

Eigen::Quaterniond Turn(double angle, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

TEST(SplineSmoothFilterTest, PadsBothEnds) {
  SplineSmoothFilter f;
  EXPECT_EQ(f.Filter(), -1);
  f.Feed(Eigen::Quaterniond::Identity(), 1.0, -1);
  ASSERT_EQ(f.Filter(), 0);
  ASSERT_EQ(f.times_.size(), 21u);
  for (size_t i = 0; i < 21; ++i) EXPECT_NEAR(f.times_[i], 0.67 + 0.033 * static_cast<double>(i), 1e-12) << i;
  EXPECT_EQ(f.rotationVectors_.size(), 21u);
  EXPECT_EQ(f.rotationVectors_[10], Eigen::Vector3d::Zero());  // identity, no previous vector
  EXPECT_TRUE(f.limits_.empty());
  Eigen::Quaterniond q;
  EXPECT_EQ(f.GetOrient(1.0, q), 0);
  EXPECT_NEAR(q.angularDistance(Eigen::Quaterniond::Identity()), 0, 1e-9);
  f.Clear();
  EXPECT_TRUE(f.times_.empty() && f.rotationVectors_.empty() && f.fed_.empty());
}

TEST(SplineSmoothFilterTest, RotationVectorsStayContinuousPastAFullTurn) {
  SplineSmoothFilter f;
  const Eigen::Vector3d axis = Eigen::Vector3d(1, 2, 2).normalized();
  for (int i = 0; i <= 100; ++i) f.Feed(Turn(-0.1 * i, axis), i / 30.0, 20);
  double previous = 0;
  for (size_t i = 10; i < f.rotationVectors_.size(); ++i) {
    const Eigen::Vector3d& r = f.rotationVectors_[i];
    EXPECT_NEAR(r.norm() - previous, i == 10 ? 0.0 : 0.1, 1e-9) << i;
    if (i > 10) EXPECT_NEAR(r.normalized().dot(axis), 1, 1e-9) << i;
    previous = r.norm();
  }
  EXPECT_GT(previous, 2 * M_PI + 3);
  EXPECT_EQ(f.limits_.size(), 101u);
}

TEST(SplineSmoothFilterTest, KnotGrid) {
  SplineSmoothFilter f;
  for (int i = 0; i <= 20; ++i) {
    f.times_.push_back(0.02 * i);
    f.rotationVectors_.push_back(Eigen::Vector3d(0.01 * i, 0, 0));
  }
  ASSERT_TRUE(f.FitSpline());
  std::vector<double> knots;
  for (const auto& k : f.spline_->Knots()) knots.push_back(k.t);
  const std::vector<double> expected = {0, 0.066, 0.132, 0.198, 0.264, 0.33, 0.396, 0.4};
  ASSERT_EQ(knots.size(), expected.size());
  for (size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(knots[i], expected[i], 1e-12) << i;
  // A line of rotation vectors is fitted as a line.
  EXPECT_NEAR(f.spline_->Evaluate(0.2).x(), 0.1, 1e-6);
}

// A slow pan with an 8 Hz shake of 1.5°: the filtered view keeps the pan
// and loses most of the shake.
TEST(SplineSmoothFilterTest, SmoothsAShakyPan) {
  SplineSmoothFilter f;
  const auto pan = [](double t) { return Turn(0.3 * t, Eigen::Vector3d::UnitZ()); };
  const auto camera = [&](double t) {
    return pan(t) * Turn(0.026 * std::sin(2 * M_PI * 8 * t), Eigen::Vector3d::UnitY());
  };
  const int frames = 300;
  for (int i = 0; i < frames; ++i) f.Feed(camera(i / 30.0), i / 30.0, -1);
  ASSERT_EQ(f.Filter(), 0);
  double worst = 0, shake = 0;
  for (int i = 30; i < frames - 30; ++i) {
    const double t = i / 30.0;
    Eigen::Quaterniond q;
    ASSERT_EQ(f.GetOrient(t, q), 0);
    // The filter smooths and returns the conjugated camera orientation.
    worst = std::max(worst, q.angularDistance(pan(t).conjugate()));
    shake = std::max(shake, camera(t).angularDistance(pan(t)));
  }
  EXPECT_LT(worst, 0.35 * shake);
}

// A refit of samples 40 … 60 on refined knots: the curve there still
// follows the samples, and away from the stretch it does not move.
TEST(SplineSmoothFilterTest, RefineRangeRefitsOnlyItsStretch) {
  SplineSmoothFilter f;
  for (int i = 0; i < 90; ++i) {
    const double t = i / 30.0;
    f.Feed(Eigen::Quaterniond(Eigen::AngleAxisd(0.3 * std::sin(2 * M_PI * 0.5 * t), Eigen::Vector3d::UnitZ())), t, -1);
  }
  f.spline_->SetLambda(1e-4);
  ASSERT_EQ(f.Filter(), 0);
  const auto error = [&f](size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i <= to; ++i) e = std::max(e, (f.spline_->Evaluate(f.times_[i]) - f.rotationVectors_[i]).norm());
    return e;
  };
  const size_t knots = f.spline_->Knots().size();
  const Eigen::Vector3d far = f.spline_->Evaluate(f.times_[95]);
  std::vector<int32_t> range;
  for (int32_t i = 40; i <= 60; ++i) range.push_back(i);
  ASSERT_TRUE(f.RefineRange(range, false));
  EXPECT_GT(f.spline_->Knots().size(), knots);
  EXPECT_LT(error(45, 55), 0.01);
  EXPECT_LT((f.spline_->Evaluate(f.times_[95]) - far).norm(), 1e-12);
  EXPECT_FALSE(f.RefineRange({}, false));
  EXPECT_FALSE(f.RefineRange({5, 1000}, false));
}

TEST(SplineSmoothFilterTest, FullDirectionalTypeTakesTheRollOut) {
  SplineSmoothFilter f;
  for (int i = 0; i < 60; ++i) {
    f.Feed(Turn(0.4, Eigen::Vector3d(1, 1, 0)) * Turn(0.01 * i, Eigen::Vector3d::UnitZ()), i / 30.0, -1);
  }
  ASSERT_EQ(f.Filter(), 0);
  Eigen::Quaterniond plain, level;
  f.GetOrient(1.0, plain);
  f.stabType_ = 2;
  f.GetOrient(1.0, level);
  const Eigen::Matrix3d m = level.toRotationMatrix();
  EXPECT_NEAR(m.col(1).z(), 0, 1e-12);
  EXPECT_NEAR((level * Eigen::Vector3d::UnitX()).dot(plain * Eigen::Vector3d::UnitX()), 1, 1e-12);
}

// A camera that jerks 0.9 rad aside for a moment: the plain fit leaves the
// fisheye's valid area there, the refit brings every view back in.
TEST(SplineSmoothFilterTest, RefitKeepsTheViewInsideTheLens) {
  SplineSmoothFilter f;
  const LensCalib c = testing_fixture::FisheyeRecord();
  ASSERT_TRUE(f.SetLensRecord(c));
  f.boundary_->Setup({1.0, 2.2, 1280, 720});
  const auto camera = [](double t) {
    const double bump = std::exp(-std::pow((t - 2) / 0.15, 2));
    return Turn(0.9 * bump, Eigen::Vector3d::UnitY());
  };
  f.readoutTime_ = 0;
  for (int i = 0; i < 120; ++i) f.Feed(camera(i / 30.0), i / 30.0, -1);

  SplineSmoothFilter plain = f;
  plain.spline_ = std::make_shared<RegressionSpline>();
  ASSERT_EQ(plain.Filter(), 0);  // no camera source: no refit
  plain.orientationAt_ = camera;
  std::vector<int32_t> all;
  for (int32_t i = 0; i < static_cast<int32_t>(plain.times_.size()); ++i) all.push_back(i);
  const size_t outBefore = plain.OutOfBoundaryPositions(all).size();

  f.orientationAt_ = camera;
  ASSERT_EQ(f.Filter(), 0);
  const size_t outAfter = f.OutOfBoundaryPositions(all).size();
  EXPECT_GT(outBefore, 0u);
  EXPECT_LT(outAfter, outBefore);
}

}  // namespace
}  // namespace cvn

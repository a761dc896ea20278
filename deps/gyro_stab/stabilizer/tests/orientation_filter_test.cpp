#include <gtest/gtest.h>

#include <cmath>

#include "motion_fixture.h"
#include "stabilizer/gyro_filter_base.h"
#include "stabilizer/orientation_akf.h"

namespace cvn::Stabilizer {
namespace {

ImuSample Sample(const Eigen::Vector3d& acc, const Eigen::Vector3d& gyro, double t) {
  ImuSample s;
  for (int k = 0; k < 3; ++k) {
    s.acc[k] = acc[k];
    s.gyro[k] = gyro[k];
  }
  s.time = t;
  return s;
}

TEST(OrientationFilterTest, FactoryChoosesByModeAndAlgorithm) {
  for (int algorithm = 0; algorithm <= 5; ++algorithm) EXPECT_EQ(CreateGyroFilter(algorithm, 1), nullptr);
  for (int algorithm : {-1, 6, 7, 10, 14}) {
    EXPECT_NE(dynamic_cast<OrientationAKF*>(CreateGyroFilter(algorithm, 1).get()), nullptr) << algorithm;
  }
  EXPECT_NE(dynamic_cast<OrientationAKF*>(CreateGyroFilter(3, 0).get()), nullptr);
}

TEST(OrientationFilterTest, FirstSampleAlignsToGravity) {
  OrientationAKF f;
  f.ProcessSample(Sample({0, 0, -1}, {0, 0, 0}, 1.0));
  EXPECT_TRUE(f.Orientation().isIdentity(1e-12));
  EXPECT_TRUE(f.IsGravityAligned());
  OrientationAKF upside;
  upside.ProcessSample(Sample({0, 0, 1}, {0, 0, 0}, 1.0));
  EXPECT_TRUE((upside.Orientation() * Eigen::Vector3d(0, 0, -1)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-9));
  f.Reset();
  EXPECT_TRUE(f.Orientation().isIdentity());
  EXPECT_FALSE(f.IsGravityAligned());
}

// Before any prediction the filter extrapolates with a zero rate (the rate
// starts defined), and a zero accelerometer never turns the orientation NaN.
TEST(OrientationFilterTest, DefinedStartAndZeroAccelerometer) {
  OrientationAKF f;
  Eigen::Matrix3d out;
  f.ExtrapolateOrientation(0.5, out);
  EXPECT_TRUE(out.isIdentity());
  OrientationAKF zero;
  for (int i = 0; i < 200; ++i) zero.ProcessSample(Sample({0, 0, 0}, {0, 0, 0.5}, 1.0 + i * 0.005));
  EXPECT_TRUE(zero.Orientation().allFinite());
  const Eigen::Matrix3d expected = Eigen::AngleAxisd(-0.5 * 199 * 0.005, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  EXPECT_TRUE(zero.Orientation().isApprox(expected, 1e-9)) << "only the gyro moves it";
  // The noise adapts to a zero reading as to any other: the norm penalty
  // saturates at 30, so σ settles at 2.5 + 0.5·30² / (1 − 0.5) = 902.5.
  EXPECT_NEAR(zero.AccelNoise()(0, 0), 902.5 * 902.5, 1e-6);
  // A gravity correction that comes before any prediction (the second sample
  // 0.9 s later) takes a defined low-pass weight.
  OrientationAKF gap;
  gap.ProcessSample(Sample({0, 0, -1}, {0, 0, 0}, 1.0));
  gap.ProcessSample(Sample({0, 0.1, -1}, {0, 0, 0}, 1.9));
  EXPECT_TRUE(gap.Orientation().allFinite());
}

TEST(OrientationFilterTest, StepsAndGaps) {
  OrientationAKF f;
  f.ProcessSample(Sample({0, 0, -1}, {0, 0, 0}, 0.0));
  f.ProcessSample(Sample({0, 0, -1}, {0, 0, 1}, 0.9));
  EXPECT_TRUE(f.Orientation().isIdentity(1e-12)) << "a 0.9 s gap is not integrated";
  f.ProcessSample(Sample({0, 0, -1}, {0, 0, 1}, 1.0));
  const Eigen::Matrix3d expected = Eigen::AngleAxisd(-0.1, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  EXPECT_TRUE(f.Orientation().isApprox(expected, 1e-9)) << "0.1 s in sub-steps at the rates of both samples";
}

// Constant rotation about the vertical with exact readings: the yaw follows
// the gyro, the tilt stays level, the noise settles at σ = 2.5 and the tilt
// covariance reaches its steady state while the unobservable yaw variance
// grows by dt²·Q per step.
TEST(OrientationFilterTest, SteadyStateOnAConstantRotation) {
  OrientationAKF f;
  const Eigen::Vector3d rate(0, 0, 0.7);
  const double dt = 0.004;
  Eigen::Matrix3d covarianceAt30;
  for (int i = 0; i <= 10000; ++i) {
    f.ProcessSample(Sample({0, 0, -1}, rate, i * dt));
    if (i == 7500) covarianceAt30 = f.Covariance();
  }
  const Eigen::Matrix3d truth = Eigen::AngleAxisd(-0.7 * 40.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  EXPECT_LT(Eigen::AngleAxisd(f.Orientation() * truth.transpose()).angle(), 1e-6);
  EXPECT_TRUE(f.AccelNoise().isApprox(6.25 * Eigen::Matrix3d::Identity(), 1e-9));
  // The tilt variance solves P² + qP − qr = 0 (q = dt², r = 6.25): the
  // fixed point of predict-then-correct.
  const double q = dt * dt, r = 6.25;
  const double steady = (-q + std::sqrt(q * q + 4 * q * r)) / 2;
  const Eigen::Matrix2d tilt = f.Covariance().topLeftCorner<2, 2>();
  EXPECT_NEAR(tilt(0, 0), steady, 1e-6 * steady);
  EXPECT_NEAR(tilt(1, 1), steady, 1e-6 * steady);
  EXPECT_NEAR(tilt(0, 1), 0, 1e-9);
  EXPECT_NEAR(f.Covariance()(2, 2) - covarianceAt30(2, 2), 2500 * dt * dt, 1e-9);
  // Tilted rotation: rate about a horizontal axis; gravity turns in the
  // sensor frame and the filter follows it within a small lag.
  OrientationAKF g;
  const test::Motion roll{[](double t) { return Eigen::Quaterniond(Eigen::AngleAxisd(0.5 * t, Eigen::Vector3d::UnitX())); },
                          [](double) { return Eigen::Vector3d(0.5, 0, 0); }};
  const auto samples = test::Record(roll, 200, 20);
  for (const auto& s : samples) g.ProcessSample(s);
  const Eigen::Quaterniond expected = roll.orientation(20.0).conjugate();
  EXPECT_LT(test::AngleBetween(Eigen::Quaterniond(g.Orientation()), expected), 1e-3);
}

TEST(OrientationFilterTest, StateSnapshotRestoresTheFilter) {
  OrientationAKF a, b;
  for (int i = 0; i < 50; ++i) a.ProcessSample(Sample({0.1, 0, -1}, {0.2, 0.1, 0.3}, i * 0.005));
  const FilterState state = a.SaveState();
  EXPECT_EQ(static_cast<int>(state.size()), a.GetStateSize());
  ASSERT_TRUE(b.LoadState(state));
  a.ProcessSample(Sample({0, 0.1, -1}, {0.1, 0.1, 0.1}, 0.3));
  b.ProcessSample(Sample({0, 0.1, -1}, {0.1, 0.1, 0.1}, 0.3));
  EXPECT_EQ(a.Orientation(), b.Orientation());
  EXPECT_FALSE(b.LoadState(FilterState(3)));
}

}  // namespace
}  // namespace cvn::Stabilizer

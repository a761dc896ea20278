#include "lens/view_path_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "view_filters/boundary/rectilinear_project_boundry.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

// A 90° flat view of the fisheye fixture.
ProjectBoundryPtr FisheyeBoundary() {
  auto b = std::make_shared<PerspectiveProjectBoundry>();
  b->SetLensRecord(testing_fixture::FisheyeRecord());
  b->Setup({M_PI / 2, 1280, 720});
  return b;
}

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

double YawOf(const Eigen::Quaterniond& q) {
  Eigen::Quaterniond p = q;
  if (p.w() < 0) p.coeffs() *= -1;
  return 2 * std::atan2(p.z(), p.w());
}

// A hand-held pan at 60 samples a second: 0.3 rad/s of pan with 0.02 rad of
// shake at each frequency. The three-point step is a zero-phase box filter,
// (1 + 2·cos ω)/3 per pass: after the passes the shake falls by that ratio
// to the power of the pass count, the pan stays and nothing lags.
TEST(ViewPathSmoothingTest, HandHeldPanKeepsThePanAndDropsTheShake) {
  const double rate = 60, pan = 0.3, shake = 0.02;
  const int passes = 20, n = 600;
  for (double hz : {5.0, 7.0, 11.0, 15.0}) {
    QuaternionList camera, path;
    for (int i = 0; i < n; ++i) {
      const double t = i / rate;
      camera.push_back(Yaw(pan * t + shake * std::sin(2 * M_PI * hz * t)));
    }
    path = camera;
    SmoothPathWithAngleLimit(path, camera, {}, FisheyeBoundary(), passes);

    const double omega = 2 * M_PI * hz / rate;
    const double design = std::pow(std::abs((1 + 2 * std::cos(omega)) / 3), passes);
    double shakeEnergy = 0, leftEnergy = 0, meanLag = 0;
    int count = 0;
    for (int i = 2 * passes; i < n - 2 * passes; ++i) {
      const double t = i / rate;
      const double raw = YawOf(camera[i]) - pan * t, left = YawOf(path[i]) - pan * t;
      shakeEnergy += raw * raw;
      leftEnergy += left * left;
      meanLag += left / pan;
      ++count;
    }
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const double ratio = std::sqrt(leftEnergy / shakeEnergy);
    EXPECT_NEAR(ratio, design, 0.05 * design + 1e-6);
    // The pan passes through: the mean offset of the path from it, in time,
    // is far below one frame at 30 fps.
    EXPECT_LT(std::abs(meanLag / count), 1.0 / 300);
  }
}

// A camera turning away 1.6 rad while the view tries to stay put: every
// inner view, seen from the camera, stays inside the lens.
TEST(ViewPathSmoothingTest, BoundaryClampKeepsEveryInnerViewInside) {
  const ProjectBoundryPtr b = FisheyeBoundary();
  const int n = 120;
  QuaternionList camera, path(n, Eigen::Quaterniond::Identity());
  for (int i = 0; i < n; ++i) camera.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(1.6 * i / (n - 1), Eigen::Vector3d::UnitY())));
  ASSERT_TRUE(b->IsOutOfView(camera.back().conjugate()));
  SmoothPathWithBoundary(path, camera, {}, b, 5, false);
  for (int i = 1; i < n - 1; ++i) {
    EXPECT_FALSE(b->IsOutOfView(camera[i].conjugate() * path[i])) << i;
  }
  EXPECT_TRUE(path.front().coeffs() == Eigen::Quaterniond::Identity().coeffs());
  EXPECT_TRUE(path.back().coeffs() == Eigen::Quaterniond::Identity().coeffs());

  // Per-index limits bound the deviation further where they are given.
  QuaternionList limited(n, Eigen::Quaterniond::Identity());
  SmoothPathWithBoundary(limited, camera, AngleLimits(n / 2, 0.1), b, 5, false);
  for (int i = 1; i < n / 2; ++i) EXPECT_LE(camera[i].angularDistance(limited[i]), 0.1 + 1e-9) << i;

  // The single-shot form clamps the endpoints too (1.6 rad away before).
  QuaternionList averaged(n, Eigen::Quaterniond::Identity());
  AveragePathWithBoundary(averaged, camera, {}, b, 35);
  EXPECT_LE(camera.back().angularDistance(averaged.back()), b->GetMaxFov2() + 1e-9);
}

TEST(ViewPathSmoothingTest, ShortPathsNoPassesAndEarlyStop) {
  const ProjectBoundryPtr b = FisheyeBoundary();
  const QuaternionList two = {Yaw(0), Yaw(0.5)};
  QuaternionList path = two;
  SmoothPathWithAngleLimit(path, two, {}, b, 10);
  SmoothPathWithBoundary(path, two, {}, b, 10, true);
  EXPECT_TRUE(path[1].coeffs() == two[1].coeffs());

  QuaternionList jagged = {Yaw(0), Yaw(0.2), Yaw(0), Yaw(0.2), Yaw(0)};
  QuaternionList copy = jagged;
  SmoothPathWithAngleLimit(copy, jagged, {}, b, 0);
  for (size_t i = 0; i < jagged.size(); ++i) EXPECT_TRUE(copy[i].coeffs() == jagged[i].coeffs());

  // Orientations given with mixed signs keep to the short arc.
  QuaternionList mixed = {Yaw(0.1), Yaw(0.1), Yaw(0.1)};
  mixed[1].coeffs() *= -1;
  SmoothPathWithFixedAngleLimit(mixed, mixed, {}, 1.0, 1);
  EXPECT_NEAR(mixed[1].angularDistance(Yaw(0.1)), 0, 1e-9);
}

TEST(ViewPathSmoothingTest, PullTowardsTargetEnds) {
  const ProjectBoundryPtr b = FisheyeBoundary();
  const Eigen::Quaterniond out = Eigen::Quaterniond(Eigen::AngleAxisd(1.5, Eigen::Vector3d::UnitY()));
  const Eigen::Quaterniond out2 = Eigen::Quaterniond(Eigen::AngleAxisd(1.4, Eigen::Vector3d::UnitY()));
  // Every blend outside: the target itself.
  Eigen::Quaterniond c = out;
  PullTowardsTarget(Eigen::Quaterniond::Identity(), out2, c, b);
  EXPECT_TRUE(c.isApprox(out2, 1e-12));
  // Every blend inside: the first step from the candidate, 1/128 of the way.
  c = Yaw(0.1);
  PullTowardsTarget(Eigen::Quaterniond::Identity(), Yaw(0.3), c, b);
  EXPECT_NEAR(YawOf(c), 0.1 + 0.2 / 128, 1e-12);
  // Between: the blend nearest the candidate found inside.
  c = out;
  PullTowardsTarget(Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), c, b);
  EXPECT_FALSE(b->IsOutOfView(c));
  EXPECT_TRUE(b->IsOutOfView(Slerp(out, Eigen::Quaterniond::Identity(), 0.9 * (1 - c.angularDistance(Eigen::Quaterniond::Identity()) / 1.5))));
}

}  // namespace
}  // namespace cvn

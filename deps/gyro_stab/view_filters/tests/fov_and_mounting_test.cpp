#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>

#include "view_filters/fov_conversions.h"
#include "view_filters/imu_mounting.h"

namespace cvn {
namespace {

TEST(FovConversionsTest, SphereAndViewAngles) {
  for (double phi : {0.0, 1.0, M_PI, 2 * M_PI - 0.1}) {
    EXPECT_NEAR(SphereFovToViewFov(0, phi, 1), phi, 1e-12);
    EXPECT_NEAR(ViewFovToSphereFov(0, phi, 1), phi, 1e-12);
  }
  EXPECT_NEAR(SphereFovToViewFov(1, M_PI, 1), M_PI / 2, 1e-12);
  // Inverse to each other while the limit does not bite.
  for (double d : {0.3, 0.7}) {
    EXPECT_NEAR(ViewFovToSphereFov(d, SphereFovToViewFov(d, 2.0, 1), 1), 2.0, 1e-12);
  }
  // Too wide for the sphere: the limit of the formula.
  EXPECT_NEAR(ViewFovToSphereFov(2, 2.5, 1), 2 * (M_PI / 2 + 1.25), 1e-12);
  EXPECT_NEAR(SphereFovForAspect(1.7, 1.0, 0.5), 1.7, 1e-12);
  // Moving to the other axis and back.
  EXPECT_NEAR(SphereFovForAspect(SphereFovForAspect(1.7, 16.0 / 9, 0.5), 9.0 / 16, 0.5), 1.7, 1e-12);
  EXPECT_NEAR(ScaleFovTangent(M_PI / 2, 1), M_PI / 2, 1e-12);
  EXPECT_NEAR(FovAfterApproach(0.5, M_PI / 2, 1), 2 * std::atan(2.0), 1e-12);
  const auto [x, y] = SplitBySlope(5, 0.75);
  EXPECT_NEAR(x, 4, 1e-12);
  EXPECT_NEAR(y, 3, 1e-12);
}

std::vector<ImuSample> Stream(int n, double start, double dt, const Eigen::Matrix3d& turn) {
  std::vector<ImuSample> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = start + i * dt;
    const Eigen::Vector3d g = turn * Eigen::Vector3d(std::sin(3 * t), std::cos(5 * t), 0.5 * std::sin(7 * t + 1));
    ImuSample& s = out[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) s.gyro[k] = g[k];
    s.time = t;
  }
  return out;
}

TEST(ImuMountingTest, HalfTurnAboutZIsAcceptedOthersFallBack) {
  const Eigen::Matrix3d halfTurn = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  const auto primary = Stream(1000, 0, 0.005, Eigen::Matrix3d::Identity());
  Eigen::Matrix3d r = Eigen::Matrix3d::Zero();
  // The secondary is offset by half a sample in time and resampled.
  EXPECT_TRUE(EstimateImuMounting(primary, Stream(1000, 0.0025, 0.005, halfTurn), r));
  EXPECT_TRUE(r.isApprox(halfTurn, 1e-3));
  // No rotation strays from the expected mounting: the default, false.
  r.setZero();
  EXPECT_FALSE(EstimateImuMounting(primary, Stream(1000, 0.0025, 0.005, Eigen::Matrix3d::Identity()), r));
  EXPECT_EQ(r, halfTurn);
  // Too few records; an all-zero stream gives non-finite numbers, rejected.
  r.setZero();
  EXPECT_FALSE(EstimateImuMounting(Stream(9, 0, 0.005, halfTurn), primary, r));
  EXPECT_EQ(r, halfTurn);
  r.setZero();
  EXPECT_FALSE(EstimateImuMounting(Stream(100, 0, 0.005, Eigen::Matrix3d::Zero()), primary, r));
  EXPECT_EQ(r, halfTurn);
  // A secondary starting after all but five primary records: unchanged.
  r = Eigen::Matrix3d::Identity();
  EXPECT_FALSE(EstimateImuMounting(primary, Stream(100, 995 * 0.005 + 0.001, 0.005, halfTurn), r));
  EXPECT_EQ(r, Eigen::Matrix3d::Identity());
}

// A still primary gyro leaves nothing to solve for: however the previous
// estimate went, the answer is the default mounting and false.
TEST(ImuMountingTest, StillPrimaryAfterAnAcceptedEstimateIsRejected) {
  const Eigen::Matrix3d halfTurn = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  const auto moving = Stream(1000, 0, 0.005, Eigen::Matrix3d::Identity());
  const auto still = Stream(1000, 0, 0.005, Eigen::Matrix3d::Zero());
  const auto turned = Stream(1000, 0.0025, 0.005, halfTurn);
  for (int round = 0; round < 3; ++round) {
    Eigen::Matrix3d r = Eigen::Matrix3d::Zero();
    ASSERT_TRUE(EstimateImuMounting(moving, turned, r));
    r.setZero();
    EXPECT_FALSE(EstimateImuMounting(still, turned, r)) << "round " << round;
    EXPECT_EQ(r, halfTurn);
  }
}

// The alignment takes whatever mounting the streams show, and refuses
// without writing where they show none.
TEST(ImuMountingTest, AlignmentFollowsAnyMountingAndRefusesTooLittleData) {
  const Eigen::Matrix3d halfTurn = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  const Eigen::Matrix3d quarterTurn = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const Eigen::Matrix3d tilted = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  const auto primary = Stream(1000, 0, 0.005, Eigen::Matrix3d::Identity());
  auto nonFinite = primary;
  nonFinite[500].gyro[1] = std::nan("");
  const Eigen::Matrix3d mirror = Eigen::Vector3d(1, 1, -1).asDiagonal();
  struct Case {
    const char* name;
    std::vector<ImuSample> primary, secondary;
    bool aligned;
    Eigen::Matrix3d mounting;  // secondary axes = mountingᵀ · primary axes
  };
  const Case cases[] = {
      {"half turn about z", primary, Stream(1000, 0.0025, 0.005, halfTurn), true, halfTurn},
      {"no turn", primary, Stream(1000, 0.0025, 0.005, Eigen::Matrix3d::Identity()), true, Eigen::Matrix3d::Identity()},
      {"quarter turn about z", primary, Stream(1000, 0.0025, 0.005, quarterTurn.transpose()), true, quarterTurn},
      {"tilted mounting", primary, Stream(1000, 0.0025, 0.005, tilted.transpose()), true, tilted},
      {"nine primary records", Stream(9, 0, 0.005, Eigen::Matrix3d::Identity()), primary, false, {}},
      {"nine secondary records", primary, Stream(9, 0, 0.005, halfTurn), false, {}},
      {"secondary after all but five primary records", primary, Stream(100, 995 * 0.005 + 0.001, 0.005, halfTurn),
       false, {}},
      {"still primary gyro", Stream(1000, 0, 0.005, Eigen::Matrix3d::Zero()), Stream(1000, 0, 0.005, halfTurn), false,
       {}},
      {"not-a-number in the primary gyro", nonFinite, Stream(1000, 0.0025, 0.005, halfTurn), false, {}},
      {"mirrored secondary", primary, Stream(1000, 0.0025, 0.005, mirror), false, {}},
  };
  for (const Case& c : cases) {
    Eigen::Matrix3d r = Eigen::Matrix3d::Constant(7);
    EXPECT_EQ(AlignImuSamples(c.primary, c.secondary, r), c.aligned) << c.name;
    if (c.aligned) {
      EXPECT_TRUE(r.isApprox(c.mounting, 1e-3)) << c.name << "\n" << r;
    } else {
      EXPECT_EQ(r, Eigen::Matrix3d::Constant(7)) << c.name;
    }
  }
}

}  // namespace
}  // namespace cvn

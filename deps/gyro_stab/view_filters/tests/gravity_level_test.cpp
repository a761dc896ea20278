/*
 * Checks how accelerometer readings become a levelling rotation. The first test covers the
 * averaging that ignores readings along a less common axis; the others expect the rotation that
 * carries (0, 0, −1) onto the measured gravity, from a list of samples or from one reading, after
 * the gyro type's axis mapping.
 */
#include "view_filters/gravity_level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

TEST(DominantDirectionMeanTest, AveragesTheMostCommonAxis) {
  // The reading along +x falls in another class and is left out, so x averages 0 and 0.1 to 0.05.
  const Eigen::Vector3d m = DominantDirectionMean({{0, 0, -9.8}, {0.1, 0, -9.7}, {9.8, 0, 0}});
  EXPECT_NEAR(m.x(), 0.05, 1e-12);
  EXPECT_NEAR(m.y(), 0, 1e-12);
  EXPECT_NEAR(m.z(), -9.75, 1e-12);
  // A tie goes to the first class: +y before −z.
  EXPECT_NEAR(DominantDirectionMean({{0, 1, 0}, {0, 0, -1}}).y(), 1, 1e-12);
  EXPECT_EQ(DominantDirectionMean({}), Eigen::Vector3d::Zero());
}

TEST(GravityLevelRotationTest, TurnsDownOntoTheMeasuredGravity) {
  std::vector<ImuSample> samples(4);
  for (ImuSample& s : samples) s.acc[2] = -9.81;
  EXPECT_TRUE(GravityLevelRotation(samples, 150, false).isApprox(Eigen::Quaterniond::Identity(), 1e-12));

  for (ImuSample& s : samples) s.acc[2] = 9.81;
  const Eigen::Quaterniond flipped = GravityLevelRotation(samples, 150, false);
  // Opposite vectors leave the axis of the half turn open, so only w = cos(90°) = 0 and the turned
  // vector are checked.
  EXPECT_NEAR(std::abs(flipped.w()), 0, 1e-9);
  EXPECT_TRUE((flipped * Eigen::Vector3d(0, 0, -1)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-9));

  // Gyro type 3 negates z: the raw (0, 0, 9.81) is gravity along −z, unless
  // the samples are said to be remapped already.
  EXPECT_TRUE(GravityLevelRotation(samples, 3, false).isApprox(Eigen::Quaterniond::Identity(), 1e-12));
  // Flagged as remapped, z keeps its sign and the result is a half turn, not the identity.
  EXPECT_FALSE(GravityLevelRotation(samples, 3, true).isApprox(Eigen::Quaterniond::Identity(), 1e-3));
  // Without samples there is no gravity to level against.
  EXPECT_TRUE(GravityLevelRotation({}, 150, false).isApprox(Eigen::Quaterniond::Identity(), 0));
}

TEST(GravityLevelRotationTest, OneReadingAndTheSecondSensorsOffset) {
  EXPECT_TRUE(AccelLevelRotation({0, 0, -9.81}, 150, false).isIdentity(1e-12));
  const Eigen::Matrix3d up = AccelLevelRotation({0, 0, 9.81}, 150, false);
  EXPECT_TRUE((up * Eigen::Vector3d(0, 0, -1)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-9));
  EXPECT_TRUE(AccelLevelRotation({0, 0, 9.81}, 3, false).isIdentity(1e-12)) << "gyro type 3 negates z";

  const Eigen::Quaterniond q(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()));
  const Eigen::Vector3d v(1, 2, 3), o(0.5, 0.25, 0.125);
  // R(q)·(−1, 0, 0) = (0, −1, 0).
  EXPECT_TRUE(CorrectSensorOffset(v, q, o, 24).isApprox(Eigen::Vector3d(1 - (0.5 - 1), 2 - 0.25, 3 - 0.125), 1e-12));
  // Type 23 gets no correction, hence the exact comparison.
  EXPECT_EQ(CorrectSensorOffset(v, q, o, 23), v);
}

}  // namespace
}  // namespace cvn

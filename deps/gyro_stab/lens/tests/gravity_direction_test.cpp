#include "lens/gravity_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lens/lens_offset_text.h"

namespace cvn {
namespace {

// One plane-video lens of a gyro-type-7 camera, turned by the offset angles.
const char* const kOneLens = "1_1000_960_540_10_-20_30_1920_1080_30";
const char* const kTwoLenses = "2_960_960_960_10_-20_30_960_2880_960_0_0_180_3840_1920_297";
constexpr int kGyroType = 7;

// The raw accelerometer that gyro type 7 (a' = (−az, −ay, ax)) turns into d.
ImuSample RawSample(const Eigen::Vector3d& d, double time) {
  ImuSample s;
  s.acc[0] = d.z();
  s.acc[1] = -d.y();
  s.acc[2] = -d.x();
  s.time = time;
  return s;
}

// A recording at rest whose accelerometer reads "up" = −gravity in the lens
// frame, with symmetric shaking about it and a few shocks along other axes.
std::vector<ImuSample> Field(const Eigen::Matrix3d& lensRotation, const Eigen::Vector3d& upInLens) {
  const Eigen::Vector3d up = lensRotation.transpose() * upInLens.normalized() * 9.81;
  std::vector<ImuSample> samples;
  for (int i = 0; i < 200; ++i) {
    const double shake = 0.3 * std::sin(0.37 * i);
    const Eigen::Vector3d jitter(shake, -shake * 0.5, shake * 0.25);
    samples.push_back(RawSample(up + jitter, 0.005 * (2 * i)));
    samples.push_back(RawSample(up - jitter, 0.005 * (2 * i + 1)));
  }
  for (int i = 0; i < 10; ++i) samples.push_back(RawSample(-3 * up, 2 + 0.01 * i));
  return samples;
}

Eigen::Matrix3d FirstLensRotation(const char* offset) {
  LensCalibList list;
  EXPECT_EQ(ParseLensCalibs(offset, list), 0);
  return list[0].rotation;
}

double Wrapped(double a) { return a - 2 * M_PI * std::floor(a / (2 * M_PI)); }

// Turning the image by the angle about the optical axis takes +y onto the
// accelerometer's direction in the image.
TEST(GravityDirectionTest, UprightAngleOfASyntheticAccelerometerField) {
  const Eigen::Matrix3d lens = FirstLensRotation(kOneLens);
  for (double degrees : {0.0, 10.0, 90.0, 135.0, 190.0, 280.0, 359.0}) {
    const double a = degrees * M_PI / 180;
    const Eigen::Vector3d accInLens(std::sin(a), std::cos(a), 0.3);
    const double angle = MainRotationAngle2D(Field(lens, accInLens), kOneLens, kGyroType, 0.8);
    ASSERT_TRUE(std::isfinite(angle)) << degrees;
    EXPECT_NEAR(Wrapped(angle + a + 1e-9), 1e-9, 1e-9) << degrees;
    EXPECT_TRUE(DownDirectionInLens(Field(lens, accInLens), kOneLens, kGyroType)
                    .isApprox(accInLens.normalized(), 1e-9));
  }
}

TEST(GravityDirectionTest, NoAngleAlongTheOpticalAxisOrWithoutALens) {
  const Eigen::Matrix3d lens = FirstLensRotation(kOneLens);
  const double inf = std::numeric_limits<double>::infinity();
  // |e.z| = 0.8 still gives an angle, a little more does not.
  const Eigen::Vector3d edge(0.6, 0, 0.8);
  EXPECT_TRUE(std::isfinite(MainRotationAngle2D(Field(lens, edge), kOneLens, kGyroType, 0.8 + 1e-9)));
  EXPECT_EQ(MainRotationAngle2D(Field(lens, {0.59, 0, 0.81}), kOneLens, kGyroType, 0.8), inf);
  EXPECT_EQ(MainRotationAngle2D(Field(lens, {0, 1, 0}), "", kGyroType, 0.8), inf);
  EXPECT_EQ(MainRotationAngle2D(Field(lens, {0, 1, 0}), "junk", kGyroType, 0.8), inf);
  EXPECT_EQ(MainRotationAngle2D({}, kOneLens, kGyroType, 0.8), inf);
}

TEST(GravityDirectionTest, TwoLensOffsetsTurnTheFirstLensHalfRound) {
  const Eigen::Matrix3d lens = FirstLensRotation(kTwoLenses);
  const Eigen::Vector3d accInLens(std::sin(0.4), std::cos(0.4), 0.1);
  // The half turn about the camera's z axis, seen in the lens frame.
  const Eigen::Vector3d turned =
      lens * Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()).toRotationMatrix() * lens.transpose() * accInLens;
  const double angle = MainRotationAngle2D(Field(lens, accInLens), kTwoLenses, kGyroType, 0.8);
  EXPECT_NEAR(Wrapped(angle - std::atan2(-turned.x(), turned.y()) + 1e-9), 1e-9, 1e-9);
}

TEST(GravityDirectionTest, DominantDirectionIgnoresOutliers) {
  Eigen::Matrix3Xd v(3, 100);
  for (int i = 0; i < 90; ++i) v.col(i) = Eigen::Vector3d(0, 0, -1);
  for (int i = 90; i < 100; ++i) v.col(i) = Eigen::Vector3d(1, 0, 0);
  EXPECT_TRUE(DominantDirection(v).isApprox(Eigen::Vector3d(0, 0, -1), 1e-12));
  EXPECT_EQ(DominantDirection(Eigen::Matrix3Xd(3, 0)), Eigen::Vector3d(0, 0, -1));
  EXPECT_EQ(DominantDirection(Eigen::Matrix3Xd::Zero(3, 4)), Eigen::Vector3d(0, 0, -1));

  std::vector<ImuSample> down(5), up(5);
  for (ImuSample& s : down) s.acc[2] = 9.81;   // type 3 turns it into −z
  for (ImuSample& s : up) s.acc[2] = -9.81;
  EXPECT_TRUE(RobustGravityAlignment(down, 3).isApprox(Eigen::Quaterniond::Identity(), 1e-12));
  const Eigen::Quaterniond half = RobustGravityAlignment(up, 3);
  EXPECT_TRUE((half * Eigen::Vector3d(0, 0, 1)).isApprox(Eigen::Vector3d(0, 0, -1), 1e-9));
}

}  // namespace
}  // namespace cvn

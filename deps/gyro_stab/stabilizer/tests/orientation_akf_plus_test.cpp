/*
 * Checks OrientationAKFPlus on its own and then through GyroProcessImpl, which uses it for
 * algorithm 13. Hand-built samples go in through ProcessSample or PredictGyro, and the orientation
 * read back is compared with a rotation known in closed form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "motion_fixture.h"
#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/orientation_akf_plus.h"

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

TEST(OrientationAKFPlusTest, FactoryAndGyroSteps) {
  EXPECT_NE(dynamic_cast<OrientationAKFPlus*>(CreateGyroFilter(13, 1).get()), nullptr);
  OrientationAKFPlus f;
  f.ProcessSample(Sample({0, 0, -1}, {0, 0, 0}, 0));
  EXPECT_TRUE(f.Orientation().isIdentity(1e-12));
  OrientationAKFPlus g;
  g.PredictGyro({0, 0, 0.2}, 0);
  g.PredictGyro({0, 0, 0.6}, 1);
  // The second step integrates the mean of both rates with a minus sign: (0.2 + 0.6) / 2 over 1 s
  // gives -0.4 rad about z.
  EXPECT_TRUE(g.GyroQuaternion().isApprox(Eigen::Quaterniond(Eigen::AngleAxisd(-0.4, Eigen::Vector3d::UnitZ())), 1e-12));
  const Eigen::Matrix3d before = g.Orientation();
  // Neither call may move the orientation, hence the exact comparison.
  g.CorrectHeading({1, 0, 0}, 2);
  g.SetGyroNoise(7);
  EXPECT_EQ(g.Orientation(), before);
}

// The first reading sets the tilt correction along its direction; a camera
// that rests tilted keeps that tilt.
TEST(OrientationAKFPlusTest, TiltFollowsTheLongTermGravity) {
  const Eigen::Quaterniond tilt(Eigen::AngleAxisd(0.25, Eigen::Vector3d(1, 1, 0).normalized()));
  const Eigen::Vector3d a = tilt.conjugate() * Eigen::Vector3d(0, 0, -1);
  OrientationAKFPlus f;
  for (int i = 0; i < 2000; ++i) f.ProcessSample(Sample(a, {0, 0, 0}, i * 0.005));
  EXPECT_LT(((f.Orientation() * Eigen::Vector3d(0, 0, -1)) - a).norm(), 1e-6);

  GyroProcessImpl engine(-1, 13, 1);
  engine.SetFixedCacheSize(10);
  // The engine releases a sample once the next one has arrived, so the third feed stores the
  // second sample: 0.01 s plus 0.0005 s.
  for (int i = 0; i < 3; ++i) engine.FeedSample(Sample(a, {0, 0, 0}, i * 0.01), true);
  EXPECT_DOUBLE_EQ(engine.GetLastTimestamp(), 0.0105) << "half a millisecond after the sample";
}

}  // namespace
}  // namespace cvn::Stabilizer

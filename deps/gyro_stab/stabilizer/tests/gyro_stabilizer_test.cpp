/*
 * Checks the stabiliser's settings, the cutting of a clip at a long time gap and the levelling
 * from gravity, on a few synthetic samples of a level camera.
 */
#include "stabilizer/gyro_stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn::Stabilizer {
namespace {

ImuSample At(double t) {
  ImuSample s;
  s.acc[2] = -1;
  s.time = t;
  return s;
}

TEST(GyroStabilizerTest, Settings) {
  GyroStabilizer g(-1, 6, 1);
  g.SetSkipCount(2);
  EXPECT_EQ(g.GetSkipCount(), 2);
  g.SetFixedCacheSize(100);
  for (int i = 0; i < 10; ++i) {
    g.FeedSample(At(i * 0.01));
  }
  // Two of the ten fed samples are not released yet; storing one and skipping two turns the other
  // eight into three.
  EXPECT_EQ(g.GetOrientationCount(), 3) << "every third of eight released samples";
  EXPECT_EQ(GetLibraryVersion(), "V2.0.2");
  EXPECT_DOUBLE_EQ(ScaledInverseNorm(Eigen::Vector3d(0, 3, 4), 10, 2), 1.0);
  // A zero vector gives the finite value 1 / (2 * 1e-8) = 5e7, not a division by zero.
  EXPECT_DOUBLE_EQ(ScaledInverseNorm(Eigen::Vector3d::Zero(), 1, 2), 5e7);
  g.SetAlgorithm(2);
  EXPECT_EQ(g.GetAlgorithm(), 2);
  Eigen::Matrix3d m;
  EXPECT_EQ(g.GetPredictedOrientation(m, 0.1), -1) << "mode 1 with algorithm 2 has no filter";
}

TEST(GyroStabilizerTest, TrimBeforeGap) {
  std::vector<ImuSample> s;
  for (double t : {0.0, 1.0, 7.0, 8.0, 9.0}) s.push_back(At(t));
  std::vector<ImuSample> trimmed = s;
  // The 6 s step from 1 to 7 is cut and the samples before it dropped; the 4 s steps below are
  // kept.
  EXPECT_EQ(GyroStabilizer::TrimBeforeGap(trimmed, 8.5), 1);
  ASSERT_EQ(trimmed.size(), 3u);
  EXPECT_EQ(trimmed.front().time, 7.0);
  std::vector<ImuSample> small;
  for (double t : {0.0, 4.0, 8.0}) small.push_back(At(t));
  EXPECT_EQ(GyroStabilizer::TrimBeforeGap(small, 7.0), 0);
  EXPECT_EQ(GyroStabilizer::TrimBeforeGap(small, 9.0), -1);
}

TEST(GyroStabilizerTest, LevelOrientationOfALevelCameraIsTheIdentity) {
  std::vector<ImuSample> s(10, At(0));
  EXPECT_TRUE(ComputeLevelOrientation(s, -1).isApprox(Eigen::Quaterniond::Identity(), 1e-12));
}

}  // namespace
}  // namespace cvn::Stabilizer

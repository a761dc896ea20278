/*
 * Tests the steps of gravity smoothing: block averaging, the weight of a sample against a
 * reference direction, and the complete smoother, which works in place and reports failure through
 * its return value. The smoother is checked on a constant, on a slow tilt with shaking added, and
 * on series that are too short or all zero.
 */
#include "smoothing/gravity_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

Vector3dSeries Counting(int n) {
  Vector3dSeries s;
  for (int i = 0; i < n; ++i) s.emplace_back(i, 0, 0);
  return s;
}

TEST(GravitySmoothingTest, DecimateByMean) {
  Vector3dSeries s = Counting(10);
  ASSERT_TRUE(DecimateByMean(s, 2));
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].x(), 0.5);
  EXPECT_EQ(s[3].x(), 6.5);
  // The last output repeats the one before it: samples 8 and 9 would average 8.5, but 6.5 is
  // expected.
  EXPECT_EQ(s[4].x(), 6.5);
  s = Counting(11);
  ASSERT_TRUE(DecimateByMean(s, 2));
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[4].x(), 8.5);
  EXPECT_EQ(s[5].x(), 8.5);
  s = Counting(3);
  EXPECT_FALSE(DecimateByMean(s, 2));
  EXPECT_EQ(s.size(), 3u);
}

TEST(GravitySmoothingTest, GravityWeight) {
  EXPECT_DOUBLE_EQ(GravityWeight({0, 0, 1}, {0, 0, 1}), 1.0);
  // Doubling the length costs as much weight as a quarter turn, while an opposite or nearly zero
  // vector gets exactly 0.
  EXPECT_NEAR(GravityWeight({0, 0, 2}, {0, 0, 1}), std::exp(-5.0), 1e-12);
  EXPECT_EQ(GravityWeight({0, 0, 1}, {0, 0, -1}), 0.0);
  EXPECT_NEAR(GravityWeight({0, 1, 0}, {0, 0, 1}), std::exp(-5.0), 1e-12);
  EXPECT_EQ(GravityWeight({0, 0, 0.0005}, {0, 0, 1}), 0.0);
}

TEST(GravitySmoothingTest, SmoothGravity) {
  Vector3dSeries constant(300, Eigen::Vector3d(0, 0, 1));
  ASSERT_TRUE(SmoothGravity(constant, 20));
  for (const auto& v : constant) EXPECT_LT((v - Eigen::Vector3d(0, 0, 1)).norm(), 1e-9);

  // A slow tilt with shaking on top comes back as the slow tilt.
  Vector3dSeries noisy;
  for (int i = 0; i < 3000; ++i) {
    const double tilt = 0.2 * i / 3000.0, shake = 0.3 * std::sin(i * 1.7);
    noisy.emplace_back(std::sin(tilt) + shake, shake * 0.5, -std::cos(tilt));
  }
  ASSERT_TRUE(SmoothGravity(noisy, 165));
  // The first and last 500 samples are left out of the accuracy check.
  for (int i = 500; i < 2500; i += 100) {
    const double tilt = 0.2 * i / 3000.0;
    const Eigen::Vector3d truth(std::sin(tilt), 0, -std::cos(tilt));
    // Rounding can push the dot product just above 1, where acos would return NaN, hence the min.
    EXPECT_LT(std::acos(std::min(1.0, noisy[i].normalized().dot(truth))), 0.02) << i;
  }

  Vector3dSeries zeros(100, Eigen::Vector3d::Zero());
  EXPECT_FALSE(SmoothGravity(zeros, 5));
  Vector3dSeries shortSeries = Counting(7);
  EXPECT_TRUE(SmoothGravity(shortSeries, 2));
  EXPECT_EQ(shortSeries[6].x(), 6) << "too short for the low-pass: unchanged";
  Vector3dSeries tooShort = Counting(4);
  EXPECT_FALSE(SmoothGravity(tooShort, 2));
}

}  // namespace
}  // namespace cvn

#include "view_filters/imu_sample_lists.h"

#include <gtest/gtest.h>

namespace cvn {
namespace {

std::vector<ImuSample> Timed(const std::vector<double>& times) {
  std::vector<ImuSample> out(times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    out[i].time = times[i];
    out[i].gyro[0] = static_cast<double>(i) * 0.001;
  }
  return out;
}

TEST(ImuSampleListsTest, StuckChannels) {
  const double gyroRange = 34.9049871;
  for (const auto& [repeats, expected] : std::vector<std::pair<int, double>>{{17, 0.9049871}, {16, 0}}) {
    std::vector<ImuSample> s(static_cast<size_t>(repeats) + 1);
    for (size_t i = 0; i < s.size(); ++i) {
      s[i].gyro[1] = i == 0 ? 1.0 : 34.0;  // stuck at 34 from the second
      s[i].acc[2] = i == 0 ? 0.0 : -6.0;   // stuck near −8 g
      s[i].acc[0] = 2.0;                   // stuck inside ±r/2
    }
    double gyro[3], acc[3];
    FindStuckChannels(s, gyro, acc, 8, gyroRange);
    SCOPED_TRACE(repeats);
    EXPECT_NEAR(gyro[1], expected, 1e-9);
    EXPECT_NEAR(acc[2], expected > 0 ? -2.0 : 0.0, 1e-12);
    EXPECT_EQ(acc[0], 0);
    EXPECT_EQ(gyro[0], 0);
  }
}

TEST(ImuSampleListsTest, LongestPlausibleRun) {
  const double offset[3] = {0, 0, 0};
  // A 2 s gap splits 0..1 s from 3..5 s: the later, longer part remains.
  auto s = Timed({0, 0.5, 1, 3, 4, 5});
  KeepLongestPlausibleRun(s, offset, 1.0);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.front().time, 3);
  // Equal durations: the earlier part.
  s = Timed({0, 1, 3, 4});
  KeepLongestPlausibleRun(s, offset, 1.5);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.front().time, 0);
  // Longest run a single sample: nothing left; no gap: all plausible kept.
  s = Timed({0, 5, 10});
  KeepLongestPlausibleRun(s, offset, 1.0);
  EXPECT_TRUE(s.empty());
  s = Timed({7});
  KeepLongestPlausibleRun(s, offset, 1.0);
  EXPECT_EQ(s.size(), 1u);
  // Implausible rates (after the offset) are dropped first.
  s = Timed({0, 0.1, 0.2});
  s[1].gyro[2] = 34.0;
  const double push[3] = {0, 0, 1.0};
  KeepLongestPlausibleRun(s, push, 1.0);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].time, 0.2);
}

TEST(ImuSampleListsTest, AveragesAndAxisClasses) {
  for (const auto& [n, k, groups] : std::vector<std::tuple<int, int, size_t>>{{10, 5, 2}, {11, 5, 2}, {4, 1, 4}, {4, 0, 4}}) {
    std::vector<ImuSample> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)].time = i;
    AverageSamples(s, k);
    ASSERT_EQ(s.size(), groups);
    if (k == 5) EXPECT_EQ(s[1].time, 7);  // mean of 5..9
  }
  EXPECT_EQ(AxisClass({0, 0, 0}), 1);
  EXPECT_EQ(AxisClass({0, -2, 1}), 3);
  EXPECT_EQ(AxisClass({0.1, 0.2, 3}), 4);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(AxisClass(AxisClassVector(c)), c);
  EXPECT_EQ(AxisClassVector(9), Eigen::Vector3d(0, 0, 1));
}

}  // namespace
}  // namespace cvn

/*
 * Tests how a gyro bias is learned from a full window of small, steady rates, and how the Deque
 * class grows and reports access while empty.
 */
#include "smoothing/inertial_statistic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

TEST(InertialStatisticTest, ConstantRestingRateBecomesTheBiasAfterAFullWindow) {
  InertialStatistic s(501, 50);
  const Eigen::Vector3d w(0.01, -0.02, 0.005);
  for (int i = 0; i < 501; ++i) s.Update(w);
  // A window's worth of samples is not yet enough; the bias appears with the update after it, the
  // 502nd.
  EXPECT_EQ(s.GetBias(), Eigen::Vector3d::Zero());
  s.Update(w);
  EXPECT_LT((s.GetBias() - w).norm(), 1e-12);
  EXPECT_LT(s.GetNoise().norm(), 1e-12);

  s.Reset();
  for (int i = 0; i < 400; ++i) s.Update(Eigen::Vector3d::Zero());
  EXPECT_LT((s.GetBias() - w).norm(), 1e-12) << "a reset keeps the accepted bias";
}

TEST(InertialStatisticTest, MovingOrLargeRatesAreNotTaken) {
  InertialStatistic large(501, 50);
  // Perfectly steady, yet refused for its size alone.
  for (int i = 0; i < 2000; ++i) large.Update(Eigen::Vector3d(0.05, 0, 0));
  EXPECT_EQ(large.GetBias(), Eigen::Vector3d::Zero());

  InertialStatistic moving(501, 50);
  // One period is about 628 updates, longer than the window, so the rate keeps drifting across it.
  for (int i = 0; i < 2000; ++i) moving.Update(Eigen::Vector3d(0.02 * std::sin(i * 0.01), 0, 0));
  EXPECT_EQ(moving.GetBias(), Eigen::Vector3d::Zero());

  InertialStatistic alternating(501, 50);
  for (int i = 0; i < 502; ++i) alternating.Update(Eigen::Vector3d(i % 2 ? -0.02 : 0.02, 0, 0));
  // An odd window leaves one sample of the alternation unpaired, so the mean is 0.02/501; its sign
  // depends on which samples the window holds.
  EXPECT_NEAR(std::abs(alternating.GetBias().x()), 0.02 / 501, 1e-12);
}

TEST(InertialStatisticTest, SmallWindowIsRaisedAndDequeReportsEmptyAccess) {
  InertialStatistic s(50, 50);
  // The requested window of 50 behaves as 101: the bias appears at update 102.
  for (int i = 0; i < 101; ++i) s.Update(Eigen::Vector3d(0.001, 0, 0));
  EXPECT_EQ(s.GetBias(), Eigen::Vector3d::Zero());
  s.Update(Eigen::Vector3d(0.001, 0, 0));
  EXPECT_NEAR(s.GetBias().x(), 0.001, 1e-12);

  Deque<double> d;
  EXPECT_EQ(d.capacity(), 64u);
  for (int i = 0; i < 63; ++i) d.push_back(i);
  EXPECT_EQ(d.capacity(), 64u);
  // Storage doubles on the 64th element, before all 64 slots are in use.
  d.push_back(63);
  EXPECT_EQ(d.capacity(), 128u);
  EXPECT_EQ(d.front(), 0);
  EXPECT_EQ(d.back(), 63);
  Deque<double> empty;
  // The unary plus turns the lambdas into plain function pointers, giving the list one element
  // type.
  for (auto op : {+[](Deque<double>& q) { q.front(); }, +[](Deque<double>& q) { q.back(); },
                  +[](Deque<double>& q) { q.pop_front(); }}) {
    try {
      op(empty);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Deque: cannot access element in empty deque");
    }
  }
}

}  // namespace
}  // namespace cvn

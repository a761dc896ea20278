#include <gtest/gtest.h>

#include <cmath>

#include "smoothing/regression_spline.h"

namespace cvn {
namespace {

std::vector<double> Uniform(int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(i);
  return t;
}

struct Samples {
  std::vector<double> times;
  std::vector<Eigen::Vector3d> values;
};

Samples Wavy(double from, double to, int m, double bump = 0) {
  Samples s;
  for (int i = 0; i < m; ++i) {
    const double t = from + (to - from) * (i + 0.5) / m;
    s.times.push_back(t);
    s.values.emplace_back(std::sin(t) + bump * std::exp(-std::pow(t - 7, 2)), std::cos(0.7 * t), 0.1 * t);
  }
  return s;
}

RegressionSpline Fitted(const Samples& data) {
  RegressionSpline s;
  s.Init(Uniform(16), Eigen::Matrix3Xd::Zero(3, 16));
  s.SetLambda(0.2);
  EXPECT_TRUE(s.Fit(data.times, data.values));
  return s;
}

TEST(RegressionSplineLocalTest, RefineHalvesTheIntervalsAroundARange) {
  RegressionSpline s;
  s.Init(Uniform(14), Eigen::Matrix3Xd::Zero(3, 14));
  s.Refine(5.2, 6.5);  // intervals 5 and 6: every interval from 3 to 8 halved
  std::vector<double> times;
  for (const auto& k : s.Knots()) times.push_back(k.t);
  const std::vector<double> expected = {0, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(times, expected);
  // 5.2 lies in interval 7 of the refined knots, 7.2 in interval 11.
  s.SetWeight(5.2, 7.2, 0.5);
  for (size_t j = 0; j < s.Knots().size(); ++j) EXPECT_EQ(s.Knots()[j].weight, j >= 7 && j <= 10 ? 0.5 : 1.0) << j;
}

TEST(RegressionSplineLocalTest, WholeRangeEqualsTheGlobalFit) {
  const Samples data = Wavy(2, 13, 300);
  const RegressionSpline global = Fitted(data);
  RegressionSpline local;
  local.Init(Uniform(16), Eigen::Matrix3Xd::Zero(3, 16));
  local.SetLambda(0.2);
  ASSERT_TRUE(local.FitLocal(data.times, data.values, 0, 299, false));
  for (size_t j = 2; j + 2 < global.Knots().size(); ++j) {
    EXPECT_LT((local.Knots()[j].point - global.Knots()[j].point).norm(), 1e-8) << j;
  }
  EXPECT_FALSE(local.FitLocal(data.times, data.values, 5, 300, false));
  EXPECT_FALSE(local.FitLocal(data.times, data.values, 10, 5, false));

  // The same samples as one column each: the same fit, and the same refusal.
  Eigen::Matrix3Xd columns(3, 300);
  for (int i = 0; i < 300; ++i) columns.col(i) = data.values[static_cast<size_t>(i)];
  RegressionSpline matrix;
  matrix.Init(Uniform(16), Eigen::Matrix3Xd::Zero(3, 16));
  matrix.SetLambda(0.2);
  ASSERT_TRUE(matrix.FitLocal(data.times, columns, 0, 299, false));
  for (size_t j = 2; j + 2 < global.Knots().size(); ++j) {
    EXPECT_LT((matrix.Knots()[j].point - global.Knots()[j].point).norm(), 1e-8) << j;
  }
  EXPECT_FALSE(matrix.FitLocal(data.times, Eigen::Matrix3Xd(columns.leftCols(200)), 5, 250, false));
}

// A bump added in the middle: the local refit with held ends follows it
// and keeps the outer points.
TEST(RegressionSplineLocalTest, HeldEndsStayWhileTheMiddleFollows) {
  const Samples before = Wavy(2, 13, 300), after = Wavy(2, 13, 300, 0.5);
  RegressionSpline s = Fitted(before);
  const std::vector<RegressionSpline::Knot> old = s.Knots();
  ASSERT_TRUE(s.FitRange(after.times, after.values, 6.0, 8.0, true));
  // Samples in intervals 6 … 8: points of knots 3 … 13 take part, 3 … 6 and
  // 10 … 13 held.
  for (size_t j : {3, 4, 5, 6, 10, 11, 12, 13}) EXPECT_EQ(s.Knots()[j].point, old[j].point) << j;
  const auto error = [&](const RegressionSpline& spline) {
    double e = 0;
    for (size_t i = 0; i < after.times.size(); ++i) {
      if (after.times[i] > 6.8 && after.times[i] < 7.2) e = std::max(e, (spline.Evaluate(after.times[i]) - after.values[i]).norm());
    }
    return e;
  };
  EXPECT_LT(error(s), 0.5 * error(Fitted(before)));
  EXPECT_NE(s.Knots()[8].point, old[8].point);

  // The range over one column per sample moves the same points the same way.
  Eigen::Matrix3Xd columns(3, static_cast<Eigen::Index>(after.values.size()));
  for (size_t i = 0; i < after.values.size(); ++i) columns.col(static_cast<Eigen::Index>(i)) = after.values[i];
  RegressionSpline m = Fitted(before);
  ASSERT_TRUE(m.FitRange(after.times, columns, 6.0, 8.0, true));
  for (size_t j = 0; j < s.Knots().size(); ++j) EXPECT_EQ(m.Knots()[j].point, s.Knots()[j].point) << j;
}

}  // namespace
}  // namespace cvn

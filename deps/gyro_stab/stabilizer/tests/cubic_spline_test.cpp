/*
 * Checks the cubic spline on one uneven set of knots: known functions are sampled there, and the
 * interpolated values, slopes and extrapolation are compared with closed-form results. The band
 * matrix solver is tested on its own, by recovering a known solution from the right-hand side it
 * produces.
 */
#include "stabilizer/cubic_spline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stabilizer/band_matrix.h"

namespace cvn {
namespace {

const std::vector<double> kX = {0.0, 0.4, 1.1, 1.5, 2.6, 3.0, 4.2};

std::vector<double> Of(double (*f)(double)) {
  std::vector<double> y;
  for (double x : kX) y.push_back(f(x));
  return y;
}

double Slope(const CubicSpline& s, double x) { return (s.Evaluate(x + 1e-7) - s.Evaluate(x - 1e-7)) / 2e-7; }

TEST(CubicSplineTest, ClampedEndsHaveZeroSlopeAndInterpolate) {
  CubicSpline s;
  s.SetBoundary(CubicSpline::kFirstDerivative, 0, CubicSpline::kFirstDerivative, 0);
  const auto y = Of([](double x) { return std::sin(2 * x) + x; });
  ASSERT_TRUE(s.SetPoints(kX, y));
  for (size_t i = 0; i < kX.size(); ++i) EXPECT_NEAR(s.Evaluate(kX[i]), y[i], 1e-12);
  // One-sided differences stay inside the knots, so they measure the clamped end slope and not the
  // extrapolation.
  EXPECT_NEAR((s.Evaluate(1e-7) - s.Evaluate(0)) / 1e-7, 0, 1e-5);
  EXPECT_NEAR((s.Evaluate(4.2) - s.Evaluate(4.2 - 1e-7)) / 1e-7, 0, 1e-5);
  // Continuous first derivative at the inner points.
  for (size_t i = 1; i + 1 < kX.size(); ++i) {
    const double left = (s.Evaluate(kX[i]) - s.Evaluate(kX[i] - 1e-7)) / 1e-7;
    const double right = (s.Evaluate(kX[i] + 1e-7) - s.Evaluate(kX[i])) / 1e-7;
    EXPECT_NEAR(left, right, 1e-5) << i;
  }
}

TEST(CubicSplineTest, NaturalSplineKeepsALineAndExtrapolates) {
  CubicSpline s;
  // A straight line has zero second derivative, so natural ends reproduce it exactly; zero end
  // slopes would bend it.
  ASSERT_TRUE(s.SetPoints(kX, Of([](double x) { return 3 * x - 1; })));
  for (double x = 0; x <= 4.2; x += 0.17) EXPECT_NEAR(s.Evaluate(x), 3 * x - 1, 1e-12) << x;
  EXPECT_NEAR(s.Evaluate(-1), -4, 1e-12);
  EXPECT_NEAR(s.Evaluate(5), 14, 1e-12);
  EXPECT_NEAR(Slope(s, 2.0), 3, 1e-6);

  CubicSpline linear;
  ASSERT_TRUE(linear.SetPoints(kX, Of([](double x) { return x * x; }), false));
  // The first chord runs from (0, 0) to (0.4, 0.16), slope 0.4, hence 0.08 at 0.2 and -0.4 at -1.
  EXPECT_NEAR(linear.Evaluate(0.2), 0.08, 1e-12);
  EXPECT_NEAR(linear.Evaluate(-1.0), -0.4, 1e-12) << "slope of the first segment";
  // Two points are refused as too few, and a repeated x is refused as well.
  EXPECT_FALSE(linear.SetPoints({0, 1}, {0, 1}));
  EXPECT_FALSE(linear.SetPoints({0, 1, 1}, {0, 1, 2}));
  EXPECT_NEAR(linear.Evaluate(0.2), 0.08, 1e-12) << "rejected input changes nothing";
}

TEST(CubicSplineTest, BandSolveMatchesTheTridiagonalSystem) {
  BandMatrix m(5, 1, 1);
  const double diag[5] = {4, 5, 6, 5, 4};
  for (int i = 0; i < 5; ++i) {
    m(i, i) = diag[i];
    if (i > 0) m(i, i - 1) = 1.0 + i;
    if (i < 4) m(i, i + 1) = -1.0;
  }
  const BandMatrix copy = m;
  const std::vector<double> x = {1, -2, 3, 0.5, 2};
  std::vector<double> b(5, 0.0);
  for (int i = 0; i < 5; ++i) {
    // The bounds keep j on the three diagonals that were filled; row 1 gives 2 * 1 + 5 * -2 - 1 *
    // 3 = -11.
    for (int j = std::max(0, i - 1); j <= std::min(4, i + 1); ++j) b[i] += copy(i, j) * x[j];
  }
  const std::vector<double> solved = m.LuSolve(b);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(solved[i], x[i], 1e-12);
}

}  // namespace
}  // namespace cvn

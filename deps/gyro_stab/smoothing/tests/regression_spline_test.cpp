#include "smoothing/regression_spline.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <map>

namespace cvn {
namespace {

std::vector<double> Uniform(int n, double step = 1.0) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(i * step);
  return t;
}

struct Samples {
  std::vector<double> times;
  Eigen::Matrix3Xd values;
};

Samples Wavy(double from, double to, int m) {
  Samples s;
  s.values.resize(3, m);
  for (int i = 0; i < m; ++i) {
    const double t = from + (to - from) * (i + 0.5) / m;
    s.times.push_back(t);
    s.values.col(i) = Eigen::Vector3d(std::sin(t), std::cos(0.7 * t), 0.1 * t * t);
  }
  return s;
}

TEST(RegressionSplineTest, UniformBasisAndConstantCurve) {
  RegressionSpline s;
  s.Init(Uniform(10), Eigen::Matrix3Xd::Constant(3, 10, 2.5));
  Eigen::Matrix3d uniform;
  uniform << 1, 1, 0, -2, 2, 0, 1, -2, 1;
  uniform *= 0.5;
  for (int d = 0; d < 10; ++d) {
    if (d >= 2 && d <= 6) {
      EXPECT_TRUE(s.Knots()[d].basis.isApprox(uniform, 1e-12)) << d;
    } else {
      EXPECT_TRUE(s.Knots()[d].basis.isZero()) << d;
    }
  }
  for (double x : {2.0, 3.3, 6.9, 7.0, 1.0}) {
    EXPECT_TRUE(s.Evaluate(x).isApprox(Eigen::Vector3d::Constant(2.5), 1e-12)) << x;
    EXPECT_LT(s.EvaluateDerivative(x, 1).norm(), 1e-12);
    EXPECT_LT(s.EvaluateDerivative(x, 2).norm(), 1e-12);
  }
  EXPECT_EQ(s.EvaluateDerivative(4, 3), Eigen::Vector3d::Zero());
  EXPECT_EQ(s.Locate(7.0).second, 6);
  EXPECT_EQ(s.Locate(-3.0).second, 2);

  RegressionSpline offset;
  Eigen::Matrix3Xd eight(3, 8);
  for (int i = 0; i < 8; ++i) eight.col(i) = Eigen::Vector3d::Constant(i);
  offset.Init(Uniform(10), eight);
  EXPECT_EQ(offset.Knots()[1].point, Eigen::Vector3d::Zero());
  EXPECT_EQ(offset.Knots()[5].point, Eigen::Vector3d::Constant(3));
}

// The basis rows are the quadratic B-splines of the knots: on uneven knots
// the curve of points p_j = j (a linear function of the knot averages,
// Greville) reproduces x itself.
TEST(RegressionSplineTest, UnevenKnotsReproduceTheLinearFunction) {
  const std::vector<double> t = {0, 0.5, 1.7, 2.0, 3.1, 4.0, 4.2, 5.5, 6.0, 7.4};
  Eigen::Matrix3Xd p(3, 10);
  for (int j = 0; j < 10; ++j) {
    // Control point j of the usual numbering sits in knot j + 2 and carries
    // the Greville abscissa (t_{j+1} + t_{j+2}) / 2.
    const int g = j - 2;
    p.col(j) = Eigen::Vector3d::Constant(g >= 0 && g + 2 < 10 ? (t[g + 1] + t[g + 2]) / 2 : 0);
  }
  RegressionSpline s;
  s.Init(t, p);
  for (double x = 1.7; x < 6.0; x += 0.13) EXPECT_NEAR(s.Evaluate(x).x(), x, 1e-12) << x;
  EXPECT_NEAR(s.EvaluateDerivative(3.3, 1).y(), 1.0, 1e-12);
}

// The fit against the same penalised least-squares problem solved densely.
TEST(RegressionSplineTest, FitMatchesADenseLeastSquaresSolve) {
  const std::vector<double> knots = {0, 0.4, 1.0, 1.3, 2.1, 2.8, 3.0, 3.9, 4.6, 5.0, 5.8, 6.5, 7.0, 7.2};
  const Samples data = Wavy(1.0, 7.0, 200);
  RegressionSpline s;
  s.Init(knots, Eigen::Matrix3Xd::Zero(3, static_cast<Eigen::Index>(knots.size())));
  s.SetLambda(0.3);
  ASSERT_TRUE(s.Fit(data.times, data.values));

  const int blocks = static_cast<int>(knots.size()) - 5 + 2;
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(3 * data.times.size(), 3 * blocks);
  Eigen::VectorXd b(3 * data.times.size());
  for (size_t i = 0; i < data.times.size(); ++i) {
    const auto cols = s.VariableIndices(data.times[i]);
    const auto j = s.Jacobian(data.times[i], 0);
    for (int c = 0; c < 9; ++c) a.block<3, 1>(3 * i, cols[c]) += j.col(c);
    b.segment<3>(3 * i) = data.values.col(static_cast<Eigen::Index>(i));
  }
  // The penalty written out: λ·w·∫|C''|² over every segment's interval.
  Eigen::MatrixXd r = Eigen::MatrixXd::Zero(3 * blocks, 3 * blocks);
  for (int seg = 0; seg < blocks - 2; ++seg) {
    const int d = seg + 2;
    const double delta = knots[d + 1] - knots[d];
    const Eigen::Matrix3d& basis = s.Knots()[seg].basis;
    // C'' = (2/Δ²)·Σ_c basis(2, c)·p_{seg+c}, constant over the interval.
    Eigen::MatrixXd row = Eigen::MatrixXd::Zero(3, 3 * blocks);
    for (int c = 0; c < 3; ++c) row.block<3, 3>(0, 3 * (seg + c)) = 2 / (delta * delta) * basis(2, c) * Eigen::Matrix3d::Identity();
    r += 0.3 * s.Knots()[d].weight * delta * row.transpose() * row;
  }
  const Eigen::VectorXd x = (a.transpose() * a + r).ldlt().solve(a.transpose() * b);
  for (int j = 0; j < blocks; ++j) {
    EXPECT_LT((s.Knots()[j + 2].point - x.segment<3>(3 * j)).norm(), 1e-8) << j;
  }
}

TEST(RegressionSplineTest, StraightLineIsReproduced) {
  RegressionSpline s;
  s.Init(Uniform(14, 0.5), Eigen::Matrix3Xd::Zero(3, 14));
  Samples line;
  line.values.resize(3, 100);
  for (int i = 0; i < 100; ++i) {
    const double t = 1.0 + 4.5 * (i + 0.5) / 100;
    line.times.push_back(t);
    line.values.col(i) = Eigen::Vector3d(2 * t - 1, -t, 0.5);
  }
  s.SetLambda(50);
  ASSERT_TRUE(s.Fit(line.times, line.values));
  for (double t = 1.2; t < 5.4; t += 0.3) {
    EXPECT_LT((s.Evaluate(t) - Eigen::Vector3d(2 * t - 1, -t, 0.5)).norm(), 1e-7) << t;
  }
}

// Variables that no sample touches and that nothing smooths make the system
// singular: the fit says so and leaves the control points alone.
TEST(RegressionSplineTest, SingularSystemIsReportedNotZeroed) {
  RegressionSpline s;
  s.Init(Uniform(12), Eigen::Matrix3Xd::Constant(3, 12, 4.0));
  s.SetLambda(0);
  const Samples fewer = Wavy(2.0, 3.0, 20);
  EXPECT_FALSE(s.Fit(fewer.times, fewer.values));
  for (const auto& k : s.Knots()) EXPECT_EQ(k.point, Eigen::Vector3d::Constant(4.0));
  RegressionSpline tooFew;
  tooFew.Init(Uniform(5), Eigen::Matrix3Xd::Zero(3, 5));
  EXPECT_FALSE(tooFew.Fit(fewer.times, fewer.values));
  // The assembly on its own takes no sample without a place or a value.
  tooFew.AssembleNormalEquations(fewer.times, fewer.values);
  s.AssembleNormalEquations(fewer.times, Eigen::Matrix3Xd(fewer.values.leftCols(5)));
  s.AssembleNormalEquations(fewer.times, std::vector<Eigen::Vector3d>(3, Eigen::Vector3d::Ones()));
}

TEST(RegressionSplineTest, RejectionRelaxesTheSmoothingAroundItsInterval) {
  RegressionSpline s;
  s.Init(Uniform(30), Eigen::Matrix3Xd::Zero(3, 30));
  const Samples data = Wavy(2.0, 27.0, 300);
  ASSERT_TRUE(s.Fit(data.times, data.values));
  int calls = 0;
  ASSERT_TRUE(s.FitWithRejection(data.times, data.values, [&](double) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 300) << "one check, no pass";

  int passes = 0;
  double last = -1;
  ASSERT_TRUE(s.FitWithRejection(data.times, data.values, [&](double t) {
    if (t < last) ++passes;
    last = t;
    return t >= 14.0 && t < 15.0;
  }));
  EXPECT_EQ(passes, 11) << "twelve passes";
  const double w14 = s.Knots()[14].weight;
  EXPECT_NEAR(w14, std::pow(0.341455, 12), 1e-6);
  EXPECT_NEAR(s.Knots()[15].weight, std::exp(12 * (-1.074539710063888 + 0.12)), 1e-9);
  EXPECT_NEAR(s.Knots()[22].weight, std::exp(12 * (-1.074539710063888 + 8 * 0.12)), 1e-9);
  EXPECT_EQ(s.Knots()[23].weight, 1.0);
  EXPECT_EQ(s.Knots()[5].weight, 1.0);
}

// The power basis at x = 5.25 on unit knots (interval 5, u = 0.25) and its
// derivatives, and the derivative map of a segment: applied to power-basis
// coefficients it gives those of the time derivative, so the two helpers
// agree with the first-order basis on every axis.
TEST(RegressionSplineTest, DerivativeMapAndPowerBasisColumns) {
  RegressionSpline s;
  s.Init(Uniform(12, 0.5), Eigen::Matrix3Xd::Zero(3, 12));
  const double x = 2.625;  // interval 5 of knots 0.5 apart, u = 0.25
  const Eigen::Vector3d expected[3] = {{1, 0.25, 0.0625}, {0, 2, 1}, {0, 0, 8}};
  for (int k = 0; k < 3; ++k) {
    const Eigen::Matrix<double, 9, 3> p = s.PowerBasisColumns(x, k);
    for (int f = 0; f < 3; ++f) {
      for (int g = 0; g < 3; ++g) {
        const Eigen::Vector3d column = p.block<3, 1>(3 * g, f);
        if (g == f) {
          EXPECT_LT((column - expected[k]).norm(), 1e-12) << k << " " << f;
        } else {
          EXPECT_EQ(column, Eigen::Vector3d::Zero()) << k << " " << f << " " << g;
        }
      }
    }
  }
  // Segment 3 covers interval 5.
  const Eigen::Matrix<double, 9, 9> d = s.SegmentDerivative(3);
  const Eigen::Matrix<double, 9, 1> c = (Eigen::Matrix<double, 9, 1>() << 1, -2, 3, 0.5, 4, -1, 2, 2, 7).finished();
  const Eigen::Vector3d slope = s.PowerBasisColumns(x, 1).transpose() * c;
  const Eigen::Vector3d viaMap = s.PowerBasisColumns(x, 0).transpose() * d * c;
  EXPECT_LT((slope - viaMap).norm(), 1e-12);

  EXPECT_EQ(s.SegmentDerivative(-1), (Eigen::Matrix<double, 9, 9>::Zero()));
  EXPECT_EQ(s.SegmentDerivative(9), (Eigen::Matrix<double, 9, 9>::Zero()));
  RegressionSpline few;
  few.Init(Uniform(5), Eigen::Matrix3Xd::Zero(3, 5));
  EXPECT_EQ(few.PowerBasisColumns(1.0, 0), (Eigen::Matrix<double, 9, 3>::Zero()));
}

Eigen::MatrixXd Placed(const std::vector<std::pair<Eigen::Matrix<double, 9, 9>, int>>& blocks, int size) {
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(3 * size, 3 * size);
  for (const auto& [block, at] : blocks) out.block<9, 9>(3 * at, 3 * at) += block;
  return out;
}

// The two further builders place segment blocks as the global penalty does
// when their map or list is the identity, and elsewhere as told.
TEST(RegressionSplineTest, PenaltyOverAKnotMapAndASegmentList) {
  RegressionSpline s;
  std::vector<double> knots = Uniform(14);
  knots[7] = 6.6;  // uneven, so that the segments differ
  s.Init(knots, Eigen::Matrix3Xd::Zero(3, 14));
  const Eigen::Vector3d w(0.5, 1.0, 2.0);
  const Eigen::MatrixXd global = Eigen::MatrixXd(s.PenaltyMatrix(w, 2));
  const int blocks = static_cast<int>(global.rows() / 3), segments = blocks - 2;

  std::vector<int32_t> all;
  for (int i = 0; i < segments; ++i) all.push_back(i);
  EXPECT_LT((Eigen::MatrixXd(s.PenaltyMatrixForSegments(w, 2, all)) - global).norm(), 1e-12);
  std::map<int32_t, int32_t> identity;
  for (int j = 0; j < blocks; ++j) identity[j] = j;
  EXPECT_LT((Eigen::MatrixXd(s.PenaltyMatrixForKnots(w, 2, identity)) - global).norm(), 1e-12);

  // A list: segment 5 at variables 0, segment 7 at 3; entries that name no
  // segment add nothing but keep their place.
  const Eigen::MatrixXd listed = Eigen::MatrixXd(s.PenaltyMatrixForSegments(w, 2, {5, 7, -1, 500}));
  EXPECT_LT((listed - Placed({{s.SegmentPenalty(w, 5, 2), 0}, {s.SegmentPenalty(w, 7, 2), 1}}, 6)).norm(), 1e-12);

  // A map with gaps: knot 4 (with knot 2) places segment 2 at block 0, knot
  // 6 (with knot 4) segment 4 at block 1; knot 2 has no knot 0 in the map.
  const std::map<int32_t, int32_t> gaps = {{2, 0}, {4, 1}, {6, 5}};
  const Eigen::MatrixXd mapped = Eigen::MatrixXd(s.PenaltyMatrixForKnots(w, 2, gaps));
  EXPECT_LT((mapped - Placed({{s.SegmentPenalty(w, 2, 2), 0}, {s.SegmentPenalty(w, 4, 2), 1}}, 6)).norm(), 1e-12);
  EXPECT_EQ(s.PenaltyMatrixForSegments(w, 2, {}).rows(), 0);
}

}  // namespace
}  // namespace cvn

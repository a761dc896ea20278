/*
 * Checks SolveWithFixedVariables against a dense QR solve of the same reduced problem, then
 * against inputs it has to ignore or turn down. Both tests take their matrices from one seeded
 * generator, so a run can be repeated. An empty result is how the solver is expected to signal
 * that it has nothing to return.
 */
#include "smoothing/sparse_least_squares.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>

namespace cvn {
namespace {

// The diagonal lies in 3 to 5, and for the sizes used here (30 and 10) each column gets at most
// two other entries of magnitude up to 1. The columns are therefore strictly diagonally dominant
// and the matrix is invertible. Positions may repeat: with n = 30, (11, 20) comes from both i = 11
// and i = 20, and setFromTriplets adds the two.
SparseMatrixD RandomSparse(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<Eigen::Triplet<double, int32_t>> t;
  for (int i = 0; i < n; ++i) {
    t.emplace_back(i, i, 4 + value(rng));
    t.emplace_back(i, (i * 7 + 3) % n, value(rng));
    t.emplace_back((i * 5 + 1) % n, i, value(rng));
  }
  SparseMatrixD m(n, n);
  m.setFromTriplets(t.begin(), t.end());
  return m;
}

// Against the reduced problem solved densely.
TEST(SparseLeastSquaresTest, MatchesTheDenseReducedSolve) {
  const int n = 30;
  const SparseMatrixD m = RandomSparse(n, 5);
  Eigen::VectorXd rhs = Eigen::VectorXd::LinSpaced(n, -1, 2);
  const SparseMatrixD v = rhs.sparseView();
  for (const std::vector<int32_t>& fixed : {std::vector<int32_t>{}, std::vector<int32_t>{0, 4, 17, 29}}) {
    Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(static_cast<Eigen::Index>(fixed.size()), 0.5, 1.5);
    const Eigen::VectorXd y = SolveWithFixedVariables(m, v, fixed, values);
    ASSERT_EQ(y.size(), n - static_cast<Eigen::Index>(fixed.size()));
    const Eigen::MatrixXd dense(m);
    Eigen::MatrixXd free(n, n - static_cast<int>(fixed.size()));
    Eigen::VectorXd r = rhs;
    // One walk splits the columns: prescribed ones move to the right-hand side times their value,
    // the others are packed into free. It relies on fixed being ascending, since k only advances
    // on a match.
    for (int c = 0, f = 0, k = 0; c < n; ++c) {
      if (k < static_cast<int>(fixed.size()) && fixed[k] == c) {
        r -= dense.col(c) * values[k++];
      } else {
        free.col(f++) = dense.col(c);
      }
    }
    const Eigen::VectorXd expected = free.colPivHouseholderQr().solve(r);
    EXPECT_LT((y - expected).norm(), 1e-6 * expected.norm()) << fixed.size();
  }
}

TEST(SparseLeastSquaresTest, TinyEntriesAreIgnoredAndBadShapesGiveNothing) {
  SparseMatrixD m = RandomSparse(10, 2), tiny = m;
  // No entry exists at (3, 8), so coeffRef inserts one. The results are compared exactly, so a
  // merely small change in them would fail.
  tiny.coeffRef(3, 8) += 1e-12;
  const SparseMatrixD v = Eigen::VectorXd::Ones(10).sparseView();
  const Eigen::VectorXd y1 = SolveWithFixedVariables(m, v, {}, Eigen::VectorXd());
  const Eigen::VectorXd y2 = SolveWithFixedVariables(tiny, v, {}, Eigen::VectorXd());
  ASSERT_EQ(y1.size(), 10);
  EXPECT_EQ(y1, y2);

  struct Case {
    const char* name;
    SparseMatrixD m, v;
    std::vector<int32_t> fixed;
    Eigen::VectorXd values;
  };
  const std::vector<Case> cases = {
      {"not square", SparseMatrixD(10, 9), v, {}, Eigen::VectorXd()},
      {"right-hand side of another size", m, Eigen::VectorXd::Ones(9).sparseView(), {}, Eigen::VectorXd()},
      {"a value short", m, v, {1, 2}, Eigen::VectorXd::Ones(1)},
      {"every variable prescribed", SparseMatrixD(m.topLeftCorner(2, 2)), Eigen::VectorXd::Ones(2).sparseView(),
       {0, 1}, Eigen::VectorXd::Ones(2)},
  };
  for (const Case& c : cases) EXPECT_EQ(SolveWithFixedVariables(c.m, c.v, c.fixed, c.values).size(), 0) << c.name;
}

}  // namespace
}  // namespace cvn

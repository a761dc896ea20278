/*
 * Checks SolveWithFixedVariables, which solves m·y = v by least squares with some variables held
 * at given values and returns only the free ones. One test compares it with a dense QR solve of
 * the reduced problem; the other covers near-zero entries and rank deficiency. The random matrices
 * come from fixed seeds, so a failure can be repeated.
 */
#include "stabilizer/sparse_least_squares.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>

namespace cvn {
namespace {

SparseMatrixD RandomSparse(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<Eigen::Triplet<double, int32_t>> t;
  for (int i = 0; i < n; ++i) {
    // The diagonal lies between 3 and 5. For the sizes used, 30 and 10, each column gets two more
    // entries of size at most 1, so the columns are diagonally dominant and the matrix has full
    // rank.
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
    Eigen::VectorXd y;
    ASSERT_TRUE(SolveWithFixedVariables(m, v, fixed, values, y));
    const Eigen::MatrixXd dense(m);
    Eigen::MatrixXd free(n, n - static_cast<int>(fixed.size()));
    Eigen::VectorXd r = rhs;
    for (int c = 0, f = 0, k = 0; c < n; ++c) {
      if (k < static_cast<int>(fixed.size()) && fixed[k] == c) {
        // A fixed column moves to the right-hand side. k advances only on a match, so the fixed
        // indices must ascend. With four fixed, 30 equations remain for 26 unknowns.
        r -= dense.col(c) * values[k++];
      } else {
        free.col(f++) = dense.col(c);
      }
    }
    const Eigen::VectorXd expected = free.colPivHouseholderQr().solve(r);
    EXPECT_LT((y - expected).norm(), 1e-9) << fixed.size();
  }
}

TEST(SparseLeastSquaresTest, TinyEntriesAreIgnoredAndSingularSystemsReported) {
  SparseMatrixD m = RandomSparse(10, 2), tiny = m;
  // This matrix has no entry at (3, 8), so the line inserts a new one of 1e-12.
  tiny.coeffRef(3, 8) += 1e-12;
  Eigen::VectorXd y1, y2;
  const SparseMatrixD v = Eigen::VectorXd::Ones(10).sparseView();
  ASSERT_TRUE(SolveWithFixedVariables(m, v, {}, Eigen::VectorXd(), y1));
  ASSERT_TRUE(SolveWithFixedVariables(tiny, v, {}, Eigen::VectorXd(), y2));
  EXPECT_LT((y1 - y2).norm(), 1e-12);

  SparseMatrixD singular(4, 4);
  singular.insert(0, 0) = 1;
  singular.insert(1, 1) = 1;
  // Columns 2 and 3 are empty, so the rank is only 2. The 42 shows that a failed solve leaves the
  // output as it was.
  Eigen::VectorXd out = Eigen::VectorXd::Constant(1, 42);
  EXPECT_FALSE(SolveWithFixedVariables(singular, Eigen::VectorXd::Ones(4).sparseView(), {}, Eigen::VectorXd(), out));
  EXPECT_EQ(out[0], 42);
}

}  // namespace
}  // namespace cvn

/*
 * The columns of m are split into prescribed and free ones, the prescribed part is moved to the
 * right-hand side, and the remaining least squares problem is solved through its normal equations.
 * The result is assigned after the last check, which keeps out unchanged on failure.
 */
#include "stabilizer/sparse_least_squares.h"

#include <Eigen/SparseCholesky>

#include <cmath>

namespace cvn {

bool SolveWithFixedVariables(const SparseMatrixD& m, const SparseMatrixD& v, const std::vector<int32_t>& fixed,
                             const Eigen::VectorXd& values, Eigen::VectorXd& out) {
  const int32_t n = static_cast<int32_t>(m.cols());
  if (m.rows() != n || v.rows() != n || static_cast<Eigen::Index>(fixed.size()) != values.size()) return false;
  std::vector<int32_t> number(n);
  std::vector<bool> prescribed(n, false);
  int32_t nextFixed = 0, nextFree = 0;
  for (int32_t c = 0; c < n; ++c) {
    // One forward pass suffices because fixed is increasing. With n = 4 and fixed {1, 3}, number
    // becomes 0, 0, 1, 1: a position within the column's own group.
    if (nextFixed < static_cast<int32_t>(fixed.size()) && fixed[nextFixed] == c) {
      prescribed[c] = true;
      number[c] = nextFixed++;
    } else {
      number[c] = nextFree++;
    }
  }
  std::vector<Eigen::Triplet<double, int32_t>> fixedEntries, freeEntries;
  for (int32_t c = 0; c < n; ++c) {
    for (SparseMatrixD::InnerIterator it(m, c); it; ++it) {
      // Near-zero entries are left out of both parts, which keeps the product below sparse.
      if (std::abs(it.value()) <= 1e-11) continue;
      (prescribed[c] ? fixedEntries : freeEntries).emplace_back(it.row(), number[c], it.value());
    }
  }
  SparseMatrixD mFixed(n, nextFixed), mFree(n, nextFree);
  mFixed.setFromTriplets(fixedEntries.begin(), fixedEntries.end());
  mFree.setFromTriplets(freeEntries.begin(), freeEntries.end());
  const Eigen::VectorXd r = Eigen::VectorXd(v.col(0)) - mFixed * values.head(nextFixed);
  const SparseMatrixD a = mFree.transpose() * mFree;
  const Eigen::VectorXd b = mFree.transpose() * r;
  Eigen::SimplicialLDLT<SparseMatrixD> solver(a);
  if (solver.info() != Eigen::Success) return false;
  const Eigen::VectorXd y = solver.solve(b);
  if (solver.info() != Eigen::Success || !y.allFinite()) return false;
  // A nearly singular matrix can still factorise, so the solution is checked against the
  // equations; the tolerance is relative, with a floor of 1e-6 for small b.
  if ((a * y - b).norm() > 1e-6 * std::max(1.0, b.norm())) return false;
  out = y;
  return true;
}

}  // namespace cvn

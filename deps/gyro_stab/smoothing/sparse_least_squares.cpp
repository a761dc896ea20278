/*
 * Splits the columns of a square system into prescribed and free ones, moves the prescribed part
 * to the right-hand side and solves for the rest. Both parts keep all n rows, so the equations in
 * the rows of prescribed variables still shape the free ones. A system without free variables also
 * gives an empty result.
 */
#include "smoothing/sparse_least_squares.h"

#include <Eigen/IterativeLinearSolvers>

#include <cmath>

namespace cvn {

Eigen::VectorXd SolveWithFixedVariables(const SparseMatrixD& m, const SparseMatrixD& v,
                                        const std::vector<int32_t>& fixed, const Eigen::VectorXd& values) {
  const int32_t n = static_cast<int32_t>(m.cols());
  if (m.rows() != n || v.rows() != n || v.cols() != 1 || static_cast<Eigen::Index>(fixed.size()) != values.size()) {
    return {};
  }
  std::vector<int32_t> number(n);
  std::vector<bool> prescribed(n, false);
  int32_t nextFixed = 0, nextFree = 0;
  for (int32_t c = 0; c < n; ++c) {
    // A single cursor walks `fixed`, which is why it must ascend. For n = 5 and fixed = {1, 3},
    // columns 0, 2, 4 become free 0, 1, 2 and columns 1, 3 become prescribed 0, 1.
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
      if (std::abs(it.value()) <= 1e-11) continue;
      (prescribed[c] ? fixedEntries : freeEntries).emplace_back(it.row(), number[c], it.value());
    }
  }
  if (nextFree == 0) return {};
  SparseMatrixD mFixed(n, nextFixed), mFree(n, nextFree);
  mFixed.setFromTriplets(fixedEntries.begin(), fixedEntries.end());
  mFree.setFromTriplets(freeEntries.begin(), freeEntries.end());
  const Eigen::VectorXd r = Eigen::VectorXd(v.col(0)) - mFixed * values.head(nextFixed);
  const SparseMatrixD a = mFree.transpose() * mFree;
  const Eigen::VectorXd b = mFree.transpose() * r;
  Eigen::BiCGSTAB<SparseMatrixD, Eigen::IncompleteLUT<double, int32_t>> solver;
  solver.setTolerance(1e-8);
  solver.compute(a);
  if (solver.info() != Eigen::Success) return {};
  return solver.solve(b);
}

}  // namespace cvn

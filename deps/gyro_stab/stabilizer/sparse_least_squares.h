// Least squares of a square sparse system with some variables prescribed.
#pragma once

#include <Eigen/Core>
#include <Eigen/Sparse>

#include <cstdint>
#include <vector>

namespace cvn {

using SparseMatrixD = Eigen::SparseMatrix<double, Eigen::ColMajor, int32_t>;

// The free variables (increasing index) of M·x ≈ v with x[fixed[i]] =
// values[i]; fixed strictly increasing within 0 … n − 1. False when the
// reduced normal equations cannot be solved (out untouched).
bool SolveWithFixedVariables(const SparseMatrixD& m, const SparseMatrixD& v, const std::vector<int32_t>& fixed,
                             const Eigen::VectorXd& values, Eigen::VectorXd& out);

}  // namespace cvn

// Least squares of a square sparse system with some variables prescribed.
#pragma once

#include <Eigen/Core>
#include <Eigen/Sparse>

#include <cstdint>
#include <vector>

namespace cvn {

using SparseMatrixD = Eigen::SparseMatrix<double, Eigen::ColMajor, int32_t>;

// The free variables (increasing index) of M·x ≈ v with x[fixed[i]] =
// values[i], fixed strictly increasing within 0 … n − 1: the prescribed
// columns move to the right-hand side and the normal equations of the rest
// are solved iteratively (BiCGSTAB with incomplete-LU preconditioning, to
// 1e-8). The last iterate is returned whether or not it converged. Empty
// when M is not square, v and values do not fit it, or the preconditioner
// cannot factor the normal matrix (no iterate then).
Eigen::VectorXd SolveWithFixedVariables(const SparseMatrixD& m, const SparseMatrixD& v,
                                        const std::vector<int32_t>& fixed, const Eigen::VectorXd& values);

}  // namespace cvn

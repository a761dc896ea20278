/*
 * Solves banded linear systems by scaling each row to a unit diagonal, factoring in place and
 * substituting forwards, then backwards. The factors replace the matrix, and the scale factors are
 * kept for use on each right-hand side. Without row exchanges the factors stay inside the band,
 * but each diagonal entry and pivot must be non-zero.
 */
#include "stabilizer/band_matrix.h"

#include <algorithm>

namespace cvn {

BandMatrix::BandMatrix(int n, int upper, int lower)
    : upper_(upper + 1, std::vector<double>(n, 0.0)), lower_(lower + 1, std::vector<double>(n, 0.0)) {}

// Bands are indexed by row: (2, 4) is upper_[2][2] and (4, 3) is lower_[1][4]. Positions outside
// the band have no storage and must not be asked for.
double& BandMatrix::operator()(int i, int j) { return j >= i ? upper_[j - i][i] : lower_[i - j][i]; }
double BandMatrix::operator()(int i, int j) const { return j >= i ? upper_[j - i][i] : lower_[i - j][i]; }

void BandMatrix::LuDecompose() {
  const int n = Dim(), u = Upper(), l = Lower();
  for (int i = 0; i < n; ++i) {
    const double d = (*this)(i, i);
    SavedDiagonal(i) = 1.0 / d;
    for (int j = std::max(0, i - l); j <= std::min(n - 1, i + u); ++j) (*this)(i, j) /= d;
    (*this)(i, i) = 1.0;
  }
  for (int k = 0; k < n; ++k) {
    for (int i = k + 1; i <= std::min(n - 1, k + l); ++i) {
      // The multiplier takes the place of the entry it eliminates. For rows (2, 1) and (1, 3),
      // scaling gives (1, 0.5) and (1/3, 1); then f = 1/3 and the last pivot is 1 − 1/6 = 5/6.
      const double f = (*this)(i, k) / (*this)(k, k);
      (*this)(i, k) = f;
      for (int j = k + 1; j <= std::min(n - 1, k + u); ++j) (*this)(i, j) -= f * (*this)(k, j);
    }
  }
}

std::vector<double> BandMatrix::LowerSolve(const std::vector<double>& b) const {
  const int n = Dim(), l = Lower();
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int j = std::max(0, i - l); j < i; ++j) sum += (*this)(i, j) * x[j];
    // b gets the row scaling the matrix got; L has a unit diagonal, so no division follows.
    x[i] = b[i] * SavedDiagonal(i) - sum;
  }
  return x;
}

std::vector<double> BandMatrix::UpperSolve(const std::vector<double>& b) const {
  const int n = Dim(), u = Upper();
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double sum = 0;
    for (int j = i + 1; j <= std::min(n - 1, i + u); ++j) sum += (*this)(i, j) * x[j];
    x[i] = (b[i] - sum) / (*this)(i, i);
  }
  return x;
}

std::vector<double> BandMatrix::LuSolve(const std::vector<double>& b, bool decomposed) {
  // Pass decomposed = true for further right-hand sides, since a second decomposition would factor
  // the factors.
  if (!decomposed) LuDecompose();
  return UpperSolve(LowerSolve(b));
}

}  // namespace cvn

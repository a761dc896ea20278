/*
 * Fits one cubic per interval, a·h³ + b·h² + c·h + y with h measured from the left point, and
 * evaluates it. SetPoints solves a banded system for b and derives a and c from it, and Evaluate
 * picks the interval. SetBoundary has to come before SetPoints, which reads its settings.
 */
#include "stabilizer/cubic_spline.h"

#include <algorithm>

#include "stabilizer/band_matrix.h"

namespace cvn {

void CubicSpline::SetBoundary(EndKind left, double leftValue, EndKind right, double rightValue, bool forceLinear) {
  leftKind_ = left;
  leftValue_ = leftValue;
  rightKind_ = right;
  rightValue_ = rightValue;
  forceLinearExtrapolation_ = forceLinear;
}

bool CubicSpline::SetPoints(const std::vector<double>& x, const std::vector<double>& y, bool cubic) {
  const int n = static_cast<int>(x.size());
  if (n < 3 || y.size() != x.size()) return false;
  // Every check precedes the first assignment, so a refused call leaves the former spline usable.
  for (int i = 1; i < n; ++i) {
    if (!(x[i] > x[i - 1])) return false;
  }
  x_ = x;
  y_ = y;
  a_.assign(n, 0.0);
  b_.assign(n, 0.0);
  c_.assign(n, 0.0);
  if (cubic) {
    BandMatrix m(n, 1, 1);
    std::vector<double> r(n);
    // Each inner row makes the slopes of two neighbouring cubics agree at their shared point. For
    // points (0, 0), (1, 1), (2, 0) with zero second derivatives at the ends, 4/3 · b = −2 gives b
    // = −1.5, and then a = −0.5 and c = 1.5 in the first interval.
    for (int i = 1; i < n - 1; ++i) {
      m(i, i - 1) = (x[i] - x[i - 1]) / 3.0;
      m(i, i) = (x[i + 1] - x[i - 1]) * 2.0 / 3.0;
      m(i, i + 1) = (x[i + 1] - x[i]) / 3.0;
      r[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    }
    if (leftKind_ == kSecondDerivative) {
      // b is half the second derivative, hence the factor 2.
      m(0, 0) = 2.0;
      m(0, 1) = 0.0;
      r[0] = leftValue_;
    } else {
      m(0, 0) = 2.0 * (x[1] - x[0]);
      m(0, 1) = x[1] - x[0];
      r[0] = 3.0 * ((y[1] - y[0]) / (x[1] - x[0]) - leftValue_);
    }
    if (rightKind_ == kSecondDerivative) {
      m(n - 1, n - 1) = 2.0;
      m(n - 1, n - 2) = 0.0;
      r[n - 1] = rightValue_;
    } else {
      m(n - 1, n - 1) = 2.0 * (x[n - 1] - x[n - 2]);
      m(n - 1, n - 2) = x[n - 1] - x[n - 2];
      r[n - 1] = 3.0 * (rightValue_ - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    b_ = m.LuSolve(r);
    for (int i = 0; i < n - 1; ++i) {
      const double h = x[i + 1] - x[i];
      a_[i] = (b_[i + 1] - b_[i]) / 3.0 / h;
      c_[i] = (y[i + 1] - y[i]) / h - (2.0 * b_[i] + b_[i + 1]) * h / 3.0;
    }
  } else {
    for (int i = 0; i < n - 1; ++i) c_[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
  }
  b0_ = forceLinearExtrapolation_ ? 0.0 : b_[0];
  c0_ = c_[0];
  const double h = x[n - 1] - x[n - 2];
  a_[n - 1] = 0.0;
  // This is the last cubic's slope at its right end, so extrapolation leaves the final point
  // without a kink.
  c_[n - 1] = 3.0 * a_[n - 2] * h * h + 2.0 * b_[n - 2] * h + c_[n - 2];
  // Cleared only now, because the last interval's a and c were computed from the solved value.
  if (forceLinearExtrapolation_) b_[n - 1] = 0.0;
  return true;
}

double CubicSpline::Evaluate(double x) const {
  if (x_.empty()) return 0.0;
  const size_t n = x_.size();
  // A point's own x falls in the interval to its left: among 0, 1, 2, x = 1 gives k = 1, i = 0 and
  // h = 1.
  const size_t k = static_cast<size_t>(std::lower_bound(x_.begin(), x_.end(), x) - x_.begin());
  const size_t i = k > 0 ? k - 1 : 0;
  if (x < x_[0]) {
    const double h = x - x_[0];
    return (b0_ * h + c0_) * h + y_[0];
  }
  if (x > x_[n - 1]) {
    const double h = x - x_[n - 1];
    return (b_[n - 1] * h + c_[n - 1]) * h + y_[n - 1];
  }
  const double h = x - x_[i];
  return ((a_[i] * h + b_[i]) * h + c_[i]) * h + y_[i];
}

}  // namespace cvn

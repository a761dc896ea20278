// Cubic interpolating spline over strictly increasing abscissas, each end
// with a given first or second derivative; quadratic extrapolation unless
// linear is forced.
#pragma once

#include <vector>

namespace cvn {

class CubicSpline {
 public:
  enum EndKind { kFirstDerivative = 1, kSecondDerivative = 2 };

  void SetBoundary(EndKind left, double leftValue, EndKind right, double rightValue, bool forceLinear = false);
  // False (nothing changed) for fewer than three points, lengths that differ
  // or abscissas that do not increase.
  bool SetPoints(const std::vector<double>& x, const std::vector<double>& y, bool cubic = true);
  double Evaluate(double x) const;

 private:
  std::vector<double> x_, y_, a_, b_, c_;
  double b0_ = 0, c0_ = 0;
  int leftKind_ = kSecondDerivative, rightKind_ = kSecondDerivative;
  double leftValue_ = 0, rightValue_ = 0;
  bool forceLinearExtrapolation_ = false;
};

}  // namespace cvn

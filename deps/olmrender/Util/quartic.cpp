#include "Util/quartic.h"

#include <cmath>
#include <complex>
#include <vector>

namespace olmrender {
namespace {

using Complex = std::complex<double>;

std::vector<Complex> Quadratic(double a, double b, double c) {
  if (a == 0.0) {
    if (b == 0.0) return {};
    return {Complex(-c / b)};
  }
  const Complex root = std::sqrt(Complex(b * b - 4 * a * c));
  return {(-b + root) / (2 * a), (-b - root) / (2 * a)};
}

// Cardano with complex arithmetic.
std::vector<Complex> Cubic(double a, double b, double c, double d) {
  if (a == 0.0) return Quadratic(b, c, d);
  const double d0 = b * b - 3 * a * c;
  const double d1 = 2 * b * b * b - 9 * a * b * c + 27 * a * a * d;
  const Complex root = std::sqrt(Complex(d1 * d1 - 4 * d0 * d0 * d0));
  Complex C = std::pow((Complex(d1) + root) / 2.0, 1.0 / 3.0);
  if (std::abs(C) < 1e-300) C = std::pow((Complex(d1) - root) / 2.0, 1.0 / 3.0);
  if (std::abs(C) < 1e-300) return {Complex(-b / (3 * a)), Complex(-b / (3 * a)), Complex(-b / (3 * a))};
  const Complex xi(-0.5, std::sqrt(3.0) / 2);
  std::vector<Complex> roots;
  Complex k = C;
  for (int i = 0; i < 3; ++i) {
    roots.push_back(-(b + k + d0 / k) / (3 * a));
    k *= xi;
  }
  return roots;
}

std::vector<Complex> Quartic(const double c[5]) {
  if (c[4] == 0.0) return Cubic(c[3], c[2], c[1], c[0]);
  const double a = c[3] / c[4], b = c[2] / c[4], cc = c[1] / c[4], d = c[0] / c[4];
  const double p = b - 3 * a * a / 8;
  const double q = cc - a * b / 2 + a * a * a / 8;
  const double r = d - a * cc / 4 + a * a * b / 16 - 3 * a * a * a * a / 256;
  std::vector<Complex> y;
  if (std::abs(q) < 1e-14) {
    // Biquadratic: y^2 solves a quadratic.
    for (const Complex& z : Quadratic(1.0, p, r)) {
      const Complex s = std::sqrt(z);
      y.push_back(s);
      y.push_back(-s);
    }
  } else {
    const std::vector<Complex> m = Cubic(8.0, 8.0 * p, 2.0 * p * p - 8.0 * r, -q * q);
    Complex best = m[0];
    for (const Complex& root : m) {
      if (std::abs(root) > std::abs(best)) best = root;
    }
    const Complex s = std::sqrt(2.0 * best);
    for (int s1 : {1, -1}) {
      const Complex inner = std::sqrt(-(2.0 * p + 2.0 * best + double(s1) * std::sqrt(2.0) * q / std::sqrt(best)));
      for (int s2 : {1, -1}) y.push_back((double(s1) * s + double(s2) * inner) / 2.0);
    }
  }
  for (Complex& root : y) root -= a / 4;
  return y;
}

}  // namespace

double SolveQuarticInRange(const double c[5], double lo, double hi) {
  for (const Complex& root : Quartic(c)) {
    if (!std::isfinite(root.real()) || std::abs(root.imag()) > 1e-6 * (1.0 + std::abs(root.real()))) {
      continue;
    }
    if (root.real() >= lo - 0.0001 && root.real() <= hi + 0.0001) return root.real();
  }
  return -1.0;
}

}  // namespace olmrender

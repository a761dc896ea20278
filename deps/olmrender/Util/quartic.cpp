#include "Util/quartic.h"

#include <cmath>
#include <complex>
#include <utility>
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

// The four roots (-a + sa W + sb sqrt(Y + sa X)) / 4 of the monic quartic,
// in the sign order (sa, sb) = (-, +), (+, -), (+, +), (-, -).
std::vector<Complex> Quartic(const double c[5]) {
  if (c[4] == 0.0) return Cubic(c[3], c[2], c[1], c[0]);
  const double a = c[3] / c[4], b = c[2] / c[4], cc = c[1] / c[4], d = c[0] / c[4];
  const double p = b - 3 * a * a / 8;
  const double q = cc - a * b / 2 + a * a * a / 8;
  const double r = d - a * cc / 4 + a * a * b / 16 - 3 * a * a * a * a / 256;
  const std::vector<Complex> m = Cubic(8.0, 8.0 * p, 2.0 * p * p - 8.0 * r, -q * q);
  // The resolvent's real root, the largest of them when it has three: q ≠ 0
  // makes it positive. (A complex root serves in exact arithmetic, but one of
  // a modulus close to the real root's loses the quartic's real roots.)
  Complex best = m[0];
  for (const Complex& root : m) {
    const double gap = std::abs(root.imag()) - std::abs(best.imag());
    if (gap < -1e-9 * std::abs(root) || (std::abs(gap) <= 1e-9 * std::abs(root) && root.real() > best.real()))
      best = root;
  }
  // Cardano's form cancels badly for the resolvents of lens curves (their
  // monic coefficients span 14 orders of magnitude): Newton steps on the
  // cubic bring its root back to full precision.
  double root = best.real();
  const double k2 = 8.0 * p, k1 = 2.0 * p * p - 8.0 * r, k0 = -q * q;
  for (int i = 0; i < 8; ++i) {
    const double f = ((8.0 * root + k2) * root + k1) * root + k0;
    const double slope = (24.0 * root + 2.0 * k2) * root + k1;
    if (slope == 0.0) break;
    const double step = f / slope;
    root -= step;
    if (std::abs(step) <= 1e-15 * std::abs(root)) break;
  }
  best = Complex(root);
  std::vector<Complex> y;
  if (std::abs(best) < 1e-300) {
    // Only with q = 0: y^2 solves a quadratic.
    for (const Complex& z : Quadratic(1.0, p, r)) {
      y.push_back(std::sqrt(z) - a / 4);
      y.push_back(-std::sqrt(z) - a / 4);
    }
    return y;
  }
  const Complex s = std::sqrt(2.0 * best);
  for (const auto [sa, sb] : {std::pair{-1, 1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, -1}}) {
    const Complex inner = std::sqrt(-(2.0 * p + 2.0 * best + double(sa) * std::sqrt(2.0) * q / std::sqrt(best)));
    y.push_back((double(sa) * s + double(sb) * inner) / 2.0 - a / 4);
  }
  return y;
}

}  // namespace

double SolveQuarticInRange(const double c[5], double lo, double hi) {
  for (const Complex& root : Quartic(c)) {
    // The real part of a complex root is no root.
    if (!std::isfinite(root.real()) || std::abs(root.imag()) > 1e-6 * (1.0 + std::abs(root.real()))) {
      continue;
    }
    if (root.real() >= lo - 0.0001 && root.real() <= hi + 0.0001) return root.real();
  }
  return -1.0;
}

}  // namespace olmrender

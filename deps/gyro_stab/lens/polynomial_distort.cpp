#include "lens/polynomial_distort.h"

#include <cmath>

namespace cvn {
namespace internal {
namespace {

// The curve is searched step by step for the first angle where it reaches the
// radius, then that step is refined. A plain fixed-point iteration
// θ ← ρ / (k0 + k1·θ + …) is not enough: it stops short or swings about the
// root wherever |θ·p′(θ)/p(θ)| nears or exceeds 1, which the curves of several
// wide lenses do close to the rim of their own field of view.
constexpr int kScanSteps = 32;
constexpr int kMaxRefineSteps = 100;
constexpr int kTopSteps = 60;

// The angle in [a, b] where the radius turns from rising to falling.
double TopOfCurve(const PolynomialDistort& p, double a, double b) {
  for (int i = 0; i < kTopSteps; ++i) {
    const double mid = 0.5 * (a + b);
    if (p.RadiusDerivative(mid) > 0) a = mid; else b = mid;
  }
  return 0.5 * (a + b);
}

}  // namespace

bool PolynomialDistort::Undistort(const Eigen::Vector2d& m, double& theta, double& phi) const {
  const double rho = m.norm();
  phi = std::atan2(m.y(), m.x());
  theta = rho;
  if (!std::isfinite(rho) || rho == 0) return true;

  // f(θ) = r(θ) − ρ is negative at 0. Each step's largest radius is at its
  // end, or at the top of the curve where it turns back inside the step.
  double lo = 0, hi = -1;
  double bestTheta = 0, bestRadius = 0;
  double prev = 0;
  for (int i = 1; i <= kScanSteps && hi < 0; ++i) {
    const double t = M_PI * i / kScanSteps;
    const double top = RadiusDerivative(prev) > 0 && !(RadiusDerivative(t) > 0) ? TopOfCurve(*this, prev, t) : t;
    const double r = Radius(top);
    if (r >= rho) {
      lo = prev;
      hi = top;
    } else if (r > bestRadius) {
      bestTheta = top;
      bestRadius = r;
    }
    prev = t;
  }
  if (hi < 0) {
    // No angle reaches ρ: the widest angle the curve reaches.
    theta = bestTheta;
    return true;
  }

  // Newton steps kept inside the bracket, bisection where they leave it.
  double t = 0.5 * (lo + hi);
  for (int i = 0; i < kMaxRefineSteps; ++i) {
    const double f = Radius(t) - rho;
    if (f == 0) break;
    if (f < 0) lo = t; else hi = t;
    const double d = RadiusDerivative(t);
    double next = d != 0 ? t - f / d : lo - 1;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::abs(next - t) <= 1e-15 * (1 + t)) {
      t = next;
      break;
    }
    t = next;
  }
  theta = t;
  return true;
}

}  // namespace internal
}  // namespace cvn

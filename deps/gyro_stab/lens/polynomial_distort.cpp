#include "lens/polynomial_distort.h"

#include <cmath>

namespace cvn {
namespace internal {
namespace {

// The radius is searched for sign changes on this many steps before the root
// of the bracket is refined.
constexpr int kScanSteps = 16;
constexpr int kMaxRefineSteps = 100;

}  // namespace

bool PolynomialDistort::Undistort(const Eigen::Vector2d& m, double thetaMax, double& theta,
                                  double& phi) const {
  const double rho = m.norm();
  phi = std::atan2(m.y(), m.x());
  theta = 0;
  if (!std::isfinite(rho) || !(thetaMax > 0)) return false;
  if (rho == 0) return true;

  // f(θ) = r(θ) − ρ is negative at 0; find the first step where it is not.
  double lo = 0, hi = 0, fhi = -rho;
  for (int i = 1; i <= kScanSteps && fhi < 0; ++i) {
    lo = hi;
    hi = thetaMax * i / kScanSteps;
    fhi = Radius(hi) - rho;
  }
  if (!(fhi >= 0)) return false;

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

#include "lens/radtan_distort.h"

#include <cmath>

namespace cvn {
namespace internal {
namespace {

constexpr int kMaxIterations = 20;
constexpr double kStopResidual2 = 1e-15;

}  // namespace

bool RadtanDistort::Distort(const Eigen::Vector2d& in, Eigen::Vector2d& out) const {
  const double x = in.x(), y = in.y();
  const double r2 = x * x + y * y;
  const double radial = r2 * (k1 + r2 * (k2 + r2 * k3));
  out = {x * (1 + radial) + 2 * p1 * x * y + p2 * (r2 + 2 * x * x),
         y * (1 + radial) + 2 * p2 * x * y + p1 * (r2 + 2 * y * y)};
  return true;
}

bool RadtanDistort::Undistort(const Eigen::Vector2d& target, Eigen::Vector2d& out) const {
  const Eigen::Vector2d in = target;  // out may be the same object
  Eigen::Vector2d x = in;
  Eigen::Vector2d d;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double px = x.x(), py = x.y();
    const double r2 = px * px + py * py, r4 = r2 * r2;
    const double radial = k1 * r2 + k2 * r4 + k3 * r4 * r2;
    const double ring = 2 * k1 + 4 * k2 * r2 + 6 * k3 * r4;
    const double off = ring * px * py + 2 * p1 * px + 2 * p2 * py;
    const double j00 = 1 + radial + ring * px * px + 2 * p1 * py + 6 * p2 * px;
    const double j11 = 1 + radial + ring * py * py + 6 * p1 * py + 2 * p2 * px;
    Distort(x, d);
    const Eigen::Vector2d e = in - d;
    // δ = (JᵀJ)⁻¹·Jᵀ·e with J = [j00 off; off j11], the 2×2 inverse by cofactors.
    const double a00 = j00 * j00 + off * off, a01 = (j00 + j11) * off, a11 = off * off + j11 * j11;
    const double det = a00 * a11 - a01 * a01;
    // A singular Jacobian would turn the point into NaN: the last point stays.
    if (det == 0 || !std::isfinite(det)) break;
    const Eigen::Vector2d g(j00 * e.x() + off * e.y(), off * e.x() + j11 * e.y());
    x += Eigen::Vector2d(a11 * g.x() - a01 * g.y(), a00 * g.y() - a01 * g.x()) / det;
    if (e.squaredNorm() < kStopResidual2) break;
  }
  out = x;
  return true;
}

}  // namespace internal
}  // namespace cvn

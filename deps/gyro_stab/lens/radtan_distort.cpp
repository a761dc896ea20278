#include "lens/radtan_distort.h"

#include <cmath>

namespace cvn {
namespace internal {
namespace {

constexpr int kMaxIterations = 20;
constexpr double kStopResidual2 = 1e-15;
// What is left after the last step must be this small for a success: about
// 1e-9 px at a focal length of 1000 px.
constexpr double kConvergedResidual2 = 1e-24;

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
    // J is symmetric, so (JᵀJ)⁻¹Jᵀ = J⁻¹.
    const double det = j00 * j11 - off * off;
    if (det == 0 || !std::isfinite(det)) break;
    x += Eigen::Vector2d(j11 * e.x() - off * e.y(), j00 * e.y() - off * e.x()) / det;
    if (e.squaredNorm() < kStopResidual2) break;
  }
  out = x;
  Distort(x, d);
  return (in - d).squaredNorm() < kConvergedResidual2 * (1 + in.squaredNorm());
}

}  // namespace internal
}  // namespace cvn

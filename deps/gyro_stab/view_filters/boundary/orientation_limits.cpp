#include "view_filters/boundary/orientation_limits.h"

#include <algorithm>
#include <cmath>

namespace cvn {
namespace {

// conj(r) ⊗ t with w ≥ 0.
Eigen::Quaterniond Relative(const Eigen::Quaterniond& r, const Eigen::Quaterniond& t) {
  Eigen::Quaterniond d = r.conjugate() * t;
  if (d.w() < 0) d.coeffs() *= -1;
  return d;
}

Eigen::Vector3d AxisOf(const Eigen::Quaterniond& d) { return d.vec().normalized(); }

// Bisection of q's angle about its axis on the signed room h(angle).
template <typename Room>
Eigen::Quaterniond PullBack(const ProjectBoundryPtr& boundary, Eigen::Quaterniond q, Room room) {
  if (q.vec().norm() < 1e-7) return q;
  if (q.w() < 0) q.coeffs() *= -1;
  const double angle = 2 * std::acos(std::min(1.0, q.w()));
  const Eigen::Vector3d axis = AxisOf(q);
  const double tol = boundary->GetTolerance();
  double lo = 0, hi = angle, mid = 0, h = 0;
  for (int i = 0; i < 12; ++i) {
    mid = (lo + hi) / 2;
    h = room(AxisRotation(axis, mid));
    if (std::abs(h) <= tol) break;
    (h > 0 ? lo : hi) = mid;
  }
  return AxisRotation(axis, h > -tol ? mid : lo);
}

}  // namespace

Eigen::Quaterniond ClampToBoundary(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q) {
  if ((boundary->GetBorderMargin(q).array() > 0).all()) return q;
  return PullBack(boundary, q, [&](const Eigen::Quaterniond& r) { return boundary->GetBorderMargin(r).minCoeff(); });
}

Eigen::Quaterniond ClampToMargin(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q, double margin) {
  if ((boundary->GetBorderMargin(q).array() > margin).all()) return q;
  return PullBack(boundary, q,
                  [&](const Eigen::Quaterniond& r) { return boundary->GetBorderMargin(r).minCoeff() - margin; });
}

Eigen::Quaterniond LimitAngle(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                              const ProjectBoundryPtr&, double maxAngle) {
  const Eigen::Quaterniond d = Relative(reference, target);
  if (d.w() < std::cos(maxAngle / 2)) return reference * AxisRotation(AxisOf(d), maxAngle);
  return target;
}

Eigen::Quaterniond LimitAngleByBoundary(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                        const ProjectBoundryPtr& boundary, double a, double b) {
  const Eigen::Quaterniond d = Relative(reference, target);
  double t = std::min(a, b);
  if (d.w() < std::cos(t / 2)) {
    t = boundary->SearchMaxAngle(AxisOf(d), t, b);
    if (d.w() < std::cos(t / 2)) return reference * AxisRotation(AxisOf(d), t);
  }
  return target;
}

Eigen::Quaterniond LimitAngleIfOut(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                   const ProjectBoundryPtr& boundary, double a, double b) {
  const Eigen::Quaterniond d = Relative(reference, target);
  if (boundary->IsOutOfView(d) || d.w() <= std::cos(b / 2)) {
    return LimitAngleByBoundary(target, reference, boundary, a, b);
  }
  return target;
}

Eigen::Quaterniond StepTowardInBoundary(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& test,
                                        const Eigen::Quaterniond& target, const ProjectBoundryPtr& boundary) {
  if (!boundary) return target;
  const Eigen::Quaterniond d = Relative(reference, target);
  if (d.vec().norm() <= 1e-7) return target;
  const Eigen::Vector3d axis = AxisOf(d);
  double a = std::min(M_PI / 4, 2 * std::acos(std::min(1.0, d.w())));
  if (boundary->IsOutOfView(test * AxisRotation(axis, a))) {
    double lo = 0, hi = a;
    for (int i = 0; i < 8; ++i) {
      const double mid = (lo + hi) / 2;
      (boundary->IsOutOfView(test * AxisRotation(axis, mid)) ? hi : lo) = mid;
    }
    a = lo;
  }
  return reference * AxisRotation(axis, a);
}

}  // namespace cvn

/*
 * Limits how far a view orientation may turn, by a fixed angle or by the room the lens leaves
 * around the view's border. Most functions reduce the problem to one angle about a fixed axis and
 * halve an interval whose lower end counts as inside and whose upper end counts as outside. The
 * boundary object answers the tests, so it needs its lens, and for the margin searches its
 * tolerance, set up beforehand.
 */
#include "view_filters/boundary/orientation_limits.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lens/lens_offset_text.h"
#include "lens/lens_polynomial.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

// conj(r) ⊗ t with w ≥ 0.
Eigen::Quaterniond Relative(const Eigen::Quaterniond& r, const Eigen::Quaterniond& t) {
  // q and -q are the same rotation; taking w ≥ 0 picks the turn of at most 180°, which the
  // comparisons of w with a half-angle cosine below rely on.
  Eigen::Quaterniond d = r.conjugate() * t;
  if (d.w() < 0) d.coeffs() *= -1;
  return d;
}

Eigen::Vector3d AxisOf(const Eigen::Quaterniond& d) { return d.vec().normalized(); }

// Bisection of q's angle about its axis on the signed room h(angle).
template <typename Room>
Eigen::Quaterniond PullBack(const ProjectBoundryPtr& boundary, Eigen::Quaterniond q, Room room) {
  // Without a turn there is no axis to go back along.
  if (q.vec().norm() < 1e-7) return q;
  if (q.w() < 0) q.coeffs() *= -1;
  const double angle = 2 * std::acos(std::min(1.0, q.w()));
  const Eigen::Vector3d axis = AxisOf(q);
  const double tol = boundary->GetTolerance();
  // Angle 0, the identity, is taken as inside without a test. Twelve halvings narrow a turn of 1
  // rad to about 0.00024 rad, unless the room comes within the tolerance sooner.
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
  // Subtracting the margin moves the zero that PullBack looks for: with a margin of 20, a smallest
  // border distance of 35 leaves a room of 15.
  return PullBack(boundary, q,
                  [&](const Eigen::Quaterniond& r) { return boundary->GetBorderMargin(r).minCoeff() - margin; });
}

Eigen::Quaterniond LimitAngle(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                              const ProjectBoundryPtr&, double maxAngle) {
  const Eigen::Quaterniond d = Relative(reference, target);
  // d.w is the cosine of half the relative angle, so a smaller w means a larger turn and no acos
  // is needed. For a limit of 60° the bound is cos 30° = 0.866; a turn of 90° has w = 0.707 and is
  // cut to 60°.
  if (d.w() < std::cos(maxAngle / 2)) return reference * AxisRotation(AxisOf(d), maxAngle);
  return target;
}

Eigen::Quaterniond LimitAngleByBoundary(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                        const ProjectBoundryPtr& boundary, double a, double b) {
  const Eigen::Quaterniond d = Relative(reference, target);
  double t = std::min(a, b);
  if (d.w() < std::cos(t / 2)) {
    // Only turns beyond min(a, b) cost a search. SearchMaxAngle returns its start when the view is
    // already out there, so min(a, b) is granted whatever the boundary says.
    t = boundary->SearchMaxAngle(AxisOf(d), t, b);
    if (d.w() < std::cos(t / 2)) return reference * AxisRotation(AxisOf(d), t);
  }
  return target;
}

Eigen::Quaterniond LimitAngleIfOut(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                   const ProjectBoundryPtr& boundary, double a, double b) {
  const Eigen::Quaterniond d = Relative(reference, target);
  // The boundary is asked about the relative turn d, not about target. A turn below b that stays
  // in view passes unchanged even when it exceeds a.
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
  // The turn is tested on top of test but applied to reference. Eight halvings of 45° leave a step
  // of about 0.18°; if no probed angle is inside, a becomes 0 and reference comes back.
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

Eigen::Quaterniond GetOffsetViewOrientation(const std::string& offsetText) {
  LensCalibList lenses;
  if (ParseLensCalibs(offsetText, lenses) != 0 || lenses.Empty()) return Eigen::Quaterniond::Identity();
  const LensCalib& lens = lenses[0];
  std::array<double, 4> k = {0, 0, 0, 0};
  // Coefficients the text lacks stay 0, and those after the fourth are ignored.
  for (size_t i = 0; i < 4 && i < lens.distortion.size(); ++i) k[i] = lens.distortion[i];
  const Eigen::Vector2d centre((lens.width - 1) / 2.0, (lens.height - 1) / 2.0);
  double theta = 0, phi = 0;
  GetFisheyeRayAngles(k, {(centre.x() - lens.cx) / lens.fx, (centre.y() - lens.cy) / lens.fy}, theta, phi);
  const Eigen::Vector3d ray(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
  // The constructor takes w first, so the last factor is a half turn about z; its minus sign
  // alters the coefficients' signs but not the rotation.
  return LookAtOrientation(Eigen::Quaterniond(lens.rotation), ray) * Eigen::Quaterniond(0, 0, 0, -1);
}

int32_t GetOffsetOrientationClass(const std::string& offsetText) {
  LensCalibList lenses;
  if (ParseLensCalibs(offsetText, lenses) != 0 || lenses.Empty()) return -1;
  return OrientationClassOf(Eigen::Quaterniond(lenses[0].rotation));
}

Eigen::Quaterniond RotateTowardDirection(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q,
                                         const Eigen::Vector3d& forward, const Eigen::Vector3d& target) {
  const Eigen::Vector3d from = (q * forward).normalized(), to = target.normalized();
  const Eigen::Quaterniond turn = Eigen::Quaterniond::FromTwoVectors(from, to);
  const double full = 2 * std::acos(std::min(1.0, std::abs(turn.w())));
  if (full < 1e-12 || turn.vec().norm() < 1e-12) return q;
  // A negative w would mean the long way round, so the axis is flipped to match full, which was
  // taken from |w|.
  const Eigen::Vector3d axis = turn.vec().normalized() * (turn.w() < 0 ? -1 : 1);
  const auto inside = [&](const Eigen::Quaterniond& r) { return !boundary->IsOutOfView(r); };
  const Eigen::Quaterniond reached = AxisRotation(axis, full) * q;
  if (inside(reached)) return reached;
  double lo = 0, hi = full;
  for (int i = 0; i < 8; ++i) {
    const double mid = (lo + hi) / 2;
    (inside(AxisRotation(axis, mid) * q) ? lo : hi) = mid;
  }
  const double left = full - lo;
  for (int k = 1; k <= 8; ++k) {
    for (double sign : {1.0, -1.0}) {
      // Rolling about the target direction leaves forward on it. With 16° left, the tries are ±2°,
      // ±4° and so on up to ±16°, so the first hit has the least roll.
      const Eigen::Quaterniond rolled = AxisRotation(to, sign * k * left / 8) * reached;
      if (inside(rolled)) return rolled;
    }
  }
  return AxisRotation(axis, lo) * q;
}

double SearchTiltMargin(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q,
                        const Eigen::Vector3d& direction) {
  const Eigen::Vector3d d = direction.normalized();
  const auto room = [&](double a) { return boundary->GetBorderMargin(q * AxisRotation(d, a)).minCoeff(); };
  if (room(0) < 0) return 0;
  // The atan2 term is half of q's own twist about d. The identity gives 80°; a q already turned
  // 20° about d gives 2·(40° - 10°) = 60°.
  const double most = 2 * (40 * M_PI / 180 - std::atan2(q.vec().dot(d), q.w()));
  if (!(most > 0)) return 0;
  if (room(most) >= 0) return most;
  const double tol = boundary->GetTolerance();
  double lo = 0, hi = most;
  for (int i = 0; i < 20; ++i) {
    const double mid = (lo + hi) / 2, h = room(mid);
    (h >= 0 ? lo : hi) = mid;
    if (std::abs(h) <= tol) break;
  }
  return lo;
}

Eigen::Quaterniond ClampAngleRange(const Eigen::Quaterniond& q, double a, double b) {
  // std::clamp is undefined for a lower bound above the upper one, so this case must leave first.
  if (a > b) return Eigen::Quaterniond::Identity();
  const double length = q.vec().norm();
  if (length == 0) return q;
  double angle = 2 * std::atan2(length, q.w());
  // Brings the angle into (-π, π]: 270° becomes -90°, which with b = 60° ends as -60° about the
  // same axis.
  if (angle > M_PI) angle -= 2 * M_PI;
  const double magnitude = std::clamp(std::abs(angle), a, b);
  return AxisRotation(q.vec() / length, angle < 0 ? -magnitude : magnitude);
}

}  // namespace cvn

/*
 * Maps between output pixels and unit view rays through a pinhole camera whose two focal lengths
 * are kept equal. Setup stores the image centre first, because SetFov derives the focal length
 * from it, and the projections then read the stored focal lengths and inverses. SearchMaxFov
 * probes with those same fields, so a search replaces the current focal length.
 */
#include "view_filters/boundary/rectilinear_project_boundry.h"

#include <cmath>

namespace cvn {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double PerspectiveProjectBoundry::ApplyFocal(double hfov, double vfov) {
  fx_ = cx_ / std::tan(hfov / 2);
  // An output one pixel high has cy_ 0 and so a vfov of 0; taking fx_ then avoids 0 divided by 0.
  fy_ = vfov > 0 ? cy_ / std::tan(vfov / 2) : fx_;
  invFx_ = 1 / fx_;
  invFy_ = 1 / fy_;
  return fy_;
}

void PerspectiveProjectBoundry::SetFocal(double f) {
  fx_ = fy_ = f;
  invFx_ = invFy_ = 1 / f;
}

double PerspectiveProjectBoundry::ApplyFov(double fov) {
  fx_ = fy_ = invFx_ = invFy_ = 1;
  return ApplyFocal(fov, 2 * std::atan2(cy_, cx_ / std::tan(fov / 2)));
}

bool PerspectiveProjectBoundry::SetFov(double fov) {
  // A view narrower than nothing, or a half angle whose tangent is not a
  // number, gives no focal length.
  if (!(fov > 0 && fov < kPi)) return false;
  ApplyFov(fov);
  UpdateIdentityMargin();
  return true;
}

bool PerspectiveProjectBoundry::Setup(const std::vector<double>& params) {
  if (params.size() < 3) return false;
  // An output of no pixels, or a field of view that is not a view, keeps the
  // set-up there is.
  if (!(params[1] >= 1 && params[2] >= 1 && std::isfinite(params[1]) && std::isfinite(params[2])) ||
      !(params[0] > 0 && params[0] < kPi)) {
    return false;
  }
  // Pixel centres run from 0 to width - 1, so 1920 columns put the centre at 959.5.
  cx_ = params[1] * 0.5 - 0.5;
  cy_ = params[2] * 0.5 - 0.5;
  SetFov(params[0]);
  lensCentre_ = lens1_ ? lens1_->PrincipalPoint() : Eigen::Vector2d::Zero();
  viewCentre_ = {cx_, cy_};
  return true;
}

Eigen::Vector2d PerspectiveProjectBoundry::GetFovDegrees() const {
  constexpr double kDeg = 57.29577951308232;
  // The vertical angle comes first, the horizontal second.
  return {2 * std::atan(cy_ * invFx_) * kDeg, 2 * std::atan(cx_ * invFx_) * kDeg};
}

double PerspectiveProjectBoundry::GetDiagonalFov() const { return 2 * std::atan(std::hypot(cx_, cy_) * invFx_); }

Eigen::Vector3d PerspectiveProjectBoundry::UnprojectPixel(const Eigen::Vector2d& pixel) const {
  return Eigen::Vector3d((pixel.x() - cx_) * invFx_, (pixel.y() - cy_) * invFy_, 1).normalized();
}

Eigen::Vector2d PerspectiveProjectBoundry::ProjectRay(const Eigen::Vector3d& ray) const {
  const Eigen::Vector3d r = ray.normalized();
  // Rays in or behind the camera plane have no pinhole image and get the centre.
  if (!(r.z() > 0)) return {cx_, cy_};
  return {fx_ * r.x() / r.z() + cx_, fy_ * r.y() / r.z() + cy_};
}

double PerspectiveProjectBoundry::SearchMaxFov(const Eigen::Quaterniond& q, double from, double to) {
  SetFocal(cx_ / std::tan(from / 2));
  if (IsOutOfView(q)) return from;
  SetFocal(cx_ / std::tan(to / 2));
  if (!IsOutOfView(q)) return to;
  // Bisects the half angle, taking it that widening past the limit stays out of view. From 60 to
  // 124 degrees the first probe is 46.
  double lo = from / 2, hi = to / 2;
  for (int i = 0; i < 9; ++i) {
    const double mid = (lo + hi) / 2;
    SetFocal(cx_ / std::tan(mid));
    (IsOutOfView(q) ? hi : lo) = mid;
  }
  return 2 * std::atan(cx_ * invFx_);
}

}  // namespace cvn

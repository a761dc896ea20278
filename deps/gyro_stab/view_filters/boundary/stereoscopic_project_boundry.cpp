/*
 * Projects through a sphere camera in which xi_ shifts the projection centre, so views wider than
 * a pinhole allows still have a finite image. A field of view is turned into a tangent angle
 * theta, with focal length cx_ / tan(theta), and back again; the searches bisect theta rather than
 * the field of view. Setup stores xi_ and the centre, then SetFov derives the focal lengths and,
 * from those, the room left inside the lens image. The searches leave the camera at the last focal
 * length they set.
 */
#include "view_filters/boundary/stereoscopic_project_boundry.h"

#include <algorithm>
#include <cmath>

namespace cvn {
namespace {
constexpr double kDeg = 57.29577951308232;

// The vertical field of view that gives the focal length of the horizontal
// one: passed to ApplyFocal it makes fy equal fx.
double VFovFor(double xi, double hfov, double cx, double cy) {
  const double fx = cx * (std::cos(hfov / 2) + xi) / std::sin(hfov / 2);
  // The angle whose tangent is cy / fx; line by line it is the inverse of the focal length
  // formula, so ApplyFocal gets fx back as fy.
  const double theta = std::atan2(cy, fx);
  return 2 * (std::asin(xi * std::sin(theta)) + theta);
}

}  // namespace

StereoscopicProjectBoundry::StereoscopicProjectBoundry(const std::shared_ptr<StereoscopicProjectBoundry>& other) {
  // A null source leaves the default camera.
  if (!other) return;
  *this = *other;
  tilt_ = Eigen::Quaterniond::Identity();
  lensCentre_.setZero();
  viewCentre_.setZero();
}

double StereoscopicProjectBoundry::FovOfAngle(double theta) const {
  // With xi_ 1 this is 4 * theta, so 45 degrees gives a 180 degree view; with xi_ 0 it is 2 *
  // theta, the pinhole case. The clamp keeps asin defined when rounding or xi_ above 1 pushes the
  // product past 1.
  return 2 * (std::asin(std::clamp(xi_ * std::sin(theta), -1.0, 1.0)) + theta);
}

double StereoscopicProjectBoundry::AngleOfFov(double fov) const {
  // For 180 degrees and xi_ 1 this is atan2(1, 1), 45 degrees, which FovOfAngle turns back into
  // 180.
  return std::atan2(std::sin(fov / 2), std::cos(fov / 2) + xi_);
}

double StereoscopicProjectBoundry::ApplyFocal(double hfov, double vfov) {
  fx_ = cx_ * (std::cos(hfov / 2) + xi_) / std::sin(hfov / 2);
  fy_ = vfov > 0 ? cy_ * (std::cos(vfov / 2) + xi_) / std::sin(vfov / 2) : fx_;
  invFx_ = 1 / fx_;
  invFy_ = 1 / fy_;
  return invFx_;
}

void StereoscopicProjectBoundry::SetFocal(double f) {
  fx_ = fy_ = f;
  invFx_ = invFy_ = 1 / f;
}

double StereoscopicProjectBoundry::ApplyFov(double fov) {
  fx_ = invFx_ = fy_ = invFy_ = 1;
  return ApplyFocal(fov, VFovFor(xi_, fov, cx_, cy_));
}

bool StereoscopicProjectBoundry::SetFov(double fov) {
  if (!(fov > 0 && std::isfinite(fov))) return false;
  ApplyFov(fov);
  // Must follow ApplyFov, since the limit is computed from the new invFx_. A false result here
  // still leaves the new field of view in place.
  const bool ok = UpdateMaxFov();
  UpdateIdentityMargin();
  return ok;
}

bool StereoscopicProjectBoundry::Setup(const std::vector<double>& params) {
  if (params.size() < 4) return false;
  // An output of no pixels, a field of view that is not a view or a
  // projection parameter that is not a number keeps the set-up there is.
  if (!(params[2] >= 1 && params[3] >= 1 && std::isfinite(params[2]) && std::isfinite(params[3])) ||
      !(params[1] > 0 && std::isfinite(params[1])) || !std::isfinite(params[0])) {
    return false;
  }
  xi_ = params[0];
  // Fractions of a pixel are dropped before centring: 1920.7 becomes 1920 and the centre 959.5.
  cx_ = std::trunc(params[2]) * 0.5 - 0.5;
  cy_ = std::trunc(params[3]) * 0.5 - 0.5;
  // Needs xi_, cx_ and cy_ already stored. Unlike the early returns, false from here comes after
  // the camera was changed.
  const bool ok = SetFov(params[1]);
  lensCentre_ = lens1_ ? lens1_->PrincipalPoint() : Eigen::Vector2d::Zero();
  viewCentre_ = {cx_, cy_};
  return ok;
}

bool StereoscopicProjectBoundry::UpdateMaxFov() {
  if (!lens1_ || layout_ == 2) {
    maxFov_ = GetRecommendedMaxFov();
    return false;
  }
  if (layout_ == 4) {
    maxFov_ = 1e-6;
  } else {
    const Eigen::Vector2d lensSize = lens1_->ImageSize(), size = GetOutputSize();
    const double lh = lens1_->HorizontalFov(), lv = lens1_->VerticalFov();
    // The view's own angles; invFx_ serves for the vertical one too because both focal lengths are
    // equal.
    const double ch = FovOfAngle(std::atan(cx_ * invFx_)), cv = FovOfAngle(std::atan(cy_ * invFx_));
    double d;
    if (lensSize.x() != lensSize.y()) {
      // A landscape lens behind a portrait output, or the reverse, has its axes swapped, so the
      // view's width is held against the lens's vertical field.
      const bool crossed = (lensSize.x() > lensSize.y() && size.y() > size.x()) ||
                           (lensSize.x() < lensSize.y() && size.y() < size.x());
      d = crossed ? std::min(lv - ch, lh - cv) : std::min(lv - cv, lh - ch);
    } else {
      const Eigen::Quaterniond n = RoundedRotation(lens1Rotation_);
      auto reach = [&](const Eigen::Vector3d& axis) {
        // Brings the axis into the lens frame by undoing the rounded mounting rotation. Both
        // senses are searched and the smaller doubled, so the range holds in either direction.
        const Eigen::Vector3d a = n.conjugate() * axis;
        return 2 * std::min(SearchMaxAngle(-a, 0, M_PI / 4), SearchMaxAngle(a, 0, M_PI / 4));
      };
      const double dx = std::min(reach(Eigen::Vector3d::UnitX()), lh - ch);
      const double dy = std::min(reach(Eigen::Vector3d::UnitY()), lv - cv);
      const double cd = FovOfAngle(std::atan(std::hypot(cx_, cy_) * invFx_));
      // On a square image the corners can be the first to leave the lens circle, so the diagonal
      // is compared as well, with 1.5 percent of the lens field held back.
      d = std::min({lens1FovDeg_ / kDeg * 0.985 - cd, dy, dx});
    }
    // Half the spare field lies on each side: a 120 by 90 degree lens and a 70 by 50 degree view
    // spare 50 and 40, which gives 20 degrees.
    maxFov_ = d * 0.5;
  }
  maxFov2_ = M_PI / 4;
  return true;
}

Eigen::Vector2d StereoscopicProjectBoundry::GetFovDegrees() const {
  return {FovOfAngle(std::atan(cy_ * invFx_)) * kDeg, FovOfAngle(std::atan(cx_ * invFx_)) * kDeg};
}

double StereoscopicProjectBoundry::GetDiagonalFov() const {
  return FovOfAngle(std::atan(std::hypot(cx_, cy_) * invFx_));
}

double StereoscopicProjectBoundry::GetMaxSupportedFov() const {
  // At this angle cos(fov / 2) + xi_ reaches 0 and so would the focal length; the 5 degrees keep
  // away from it. xi_ 1 gives 355, xi_ 0 gives 175.
  return 2 * std::acos(std::clamp(-xi_, -1.0, 1.0)) * kDeg - 5;
}

Eigen::Vector3d StereoscopicProjectBoundry::UnprojectPixel(const Eigen::Vector2d& pixel) const {
  const double mx = (pixel.x() - cx_) * invFx_, my = (pixel.y() - cy_) * invFy_;
  const double d = mx * mx + my * my;
  // Intersects the pixel's line with the unit sphere, up to a scale removed below. For xi_ 1 it
  // reduces to (1 - d) / 2, so d = 1 lies 90 degrees off the axis and larger d looks backward.
  const double z = 1 - (d + 1) * xi_ / (std::sqrt(1 - (xi_ * xi_ - 1) * d) + xi_);
  return Eigen::Vector3d(mx, my, z) / std::sqrt(z * z + d);
}

Eigen::Vector2d StereoscopicProjectBoundry::ProjectRay(const Eigen::Vector3d& r) const {
  // Covers the axis in both senses and the zero vector. Straight back with xi_ 1 the denominator
  // below would be 0 and the result not a number.
  if (!(r.x() * r.x() + r.y() * r.y() > 0)) return {cx_, cy_};
  const double e = 1 / (xi_ * r.norm() + r.z());
  return {fx_ * r.x() * e + cx_, fy_ * r.y() * e + cy_};
}

double StereoscopicProjectBoundry::SearchMaxFov(const Eigen::Quaterniond& q, double from, double to) {
  double lo = AngleOfFov(from), hi = AngleOfFov(to);
  SetFocal(cx_ / std::tan(lo));
  if (IsOutOfView(q)) return from;
  SetFocal(cx_ / std::tan(hi));
  if (!IsOutOfView(q)) return to;
  // lo holds an angle that passed the test and hi one that failed, which the loop preserves.
  double mid = lo;
  for (int i = 0; i < 8; ++i) {
    mid = (lo + hi) / 2;
    SetFocal(cx_ / std::tan(mid));
    (IsOutOfView(q) ? hi : lo) = mid;
  }
  // The last midpoint may have failed, so it is tested once more and lo, known to pass, is the
  // fallback.
  SetFocal(cx_ / std::tan(mid));
  if (IsOutOfView(q)) SetFocal(cx_ / std::tan(lo));
  return FovOfAngle(std::atan(cx_ * invFx_));
}

double StereoscopicProjectBoundry::SearchGravityCalibFov() {
  // Here a passing test raises lo, the reverse of SearchMaxFov, since true means the view is
  // usable. The wide end is tried first and returned at once if it passes.
  double lo = AngleOfFov(0), hi = AngleOfFov(lens1HFovDeg_ / kDeg);
  SetFocal(cx_ / std::tan(hi));
  if (Is360GravityCalibAvailable()) return FovOfAngle(std::atan(cx_ * invFx_));
  SetFocal(cx_ / std::tan(lo));
  if (!Is360GravityCalibAvailable()) return 0;
  double mid = lo;
  for (int i = 0; i < 8; ++i) {
    mid = (lo + hi) / 2;
    SetFocal(cx_ / std::tan(mid));
    (Is360GravityCalibAvailable() ? lo : hi) = mid;
  }
  SetFocal(cx_ / std::tan(mid));
  if (!Is360GravityCalibAvailable()) SetFocal(cx_ / std::tan(lo));
  return FovOfAngle(std::atan(cx_ * invFx_));
}

bool StereoscopicProjectBoundry::Serialize(ByteVector& out) const {
  WriteBinaryString(out, "StereoscopicProjectBoundry");
  ProjectBoundry::Serialize(out);
  WriteBinaryString(out, "StereographicProjection");
  // The order is the file format; ReadCamera must read the same five doubles and then the centre.
  for (double v : {fx_, invFx_, fy_, invFy_, xi_}) WriteBinaryDouble(out, v);
  WriteBinaryVector2d(out, Eigen::Vector2d(cx_, cy_));
  return true;
}

bool StereoscopicProjectBoundry::ReadCamera(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  // On another tag the camera fields keep their values, though the tag itself has been consumed.
  if (name != "StereographicProjection") return false;
  Eigen::Vector2d c;
  in.ReadDouble(fx_).ReadDouble(invFx_).ReadDouble(fy_).ReadDouble(invFy_).ReadDouble(xi_).ReadVector2d(c);
  cx_ = c.x();
  cy_ = c.y();
  return true;
}

bool StereoscopicProjectBoundry::Deserialize(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  if (name == "StereoscopicProjectBoundry") {
    ProjectBoundry::Deserialize(in);
    ReadCamera(in);
  }
  return true;
}

bool StereoscopicProjectBoundry::DeserializeBody(BinaryReader& in) {
  // For a caller that has already read the class name; reading starts at the base class data.
  ProjectBoundry::Deserialize(in);
  ReadCamera(in);
  return true;
}

}  // namespace cvn

/*
 * Answers angle questions about a lens image by sending pixels to rays and rays to pixels through
 * the lens model. The functions keep no state, and a failed projection is reported as false or,
 * for the edge reach, as an angle of 0.
 */
#include "view_filters/boundary/unified_projection.h"

#include <algorithm>
#include <cmath>

namespace cvn {

Eigen::Vector2d EdgeMidpointReach(const GeometryWrapperBase& lens, const Eigen::Quaterniond& q) {
  const Eigen::Vector2d size = lens.ImageSize();
  const double cx = (size.x() - 1) / 2, cy = (size.y() - 1) / 2;
  const auto reach = [&](const Eigen::Vector2d& pixel, bool horizontal) {
    Eigen::Vector3d ray;
    // The 0 wins the minimum below, so one edge without a ray makes the reach on that axis 0.
    if (!lens.Unproject(pixel, ray)) return 0.0;
    const Eigen::Vector3d r = q * ray.normalized();
    return std::abs(horizontal ? std::atan2(r.x(), r.z()) : std::atan2(r.y(), r.z()));
  };
  return {std::min(reach({0, cy}, true), reach({size.x() - 1, cy}, true)),
          std::min(reach({cx, 0}, false), reach({cx, size.y() - 1}, false))};
}

bool FovImagePoint(const GeometryWrapperBase& lens, double fov, const Eigen::Vector2d& direction,
                   Eigen::Vector2d& point) {
  // Just the heading of direction counts, not its length; (0, 0) is taken as the +x direction.
  const double phi = std::atan2(direction.y(), direction.x()), half = fov / 2;
  const Eigen::Vector3d ray(std::sin(half) * std::cos(phi), std::sin(half) * std::sin(phi), std::cos(half));
  return lens.Project(ray, point);
}

bool AngleBetweenImageRays(const GeometryWrapperBase& lens, const Eigen::Vector2d& a, const Eigen::Vector2d& b,
                           double& angle) {
  Eigen::Vector3d ra, rb;
  if (!lens.Unproject(a, ra) || !lens.Unproject(b, rb)) return false;
  // Rounding can push the dot product of parallel unit rays just past 1, where acos is not a
  // number.
  angle = std::acos(std::clamp(ra.normalized().dot(rb.normalized()), -1.0, 1.0));
  return true;
}

}  // namespace cvn

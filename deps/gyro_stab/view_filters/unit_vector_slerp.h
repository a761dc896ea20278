#pragma once

#include <Eigen/Core>

#include <cmath>

namespace cvn {

// Spherical interpolation of two unit directions, not renormalised; linear
// where they are less than about 1.8° apart; opposite directions turn
// about an axis perpendicular to a.
inline Eigen::Vector3d UnitVectorSlerp(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double t) {
  const double c = a.dot(b);
  if (c > 0.9995) return (1 - t) * a + t * b;
  const double s = std::sqrt(1 - c * c);
  if (s < 1e-9) {
    // Opposite directions: any great circle joins them; turn about an axis
    // perpendicular to a.
    const Eigen::Vector3d other = std::abs(a.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
    const Eigen::Vector3d axis = a.cross(other).normalized();
    return std::cos(t * M_PI) * a + std::sin(t * M_PI) * axis.cross(a);
  }
  const double theta = std::atan2(s, c);
  return std::sin((1 - t) * theta) / s * a + std::sin(t * theta) / s * b;
}

}  // namespace cvn

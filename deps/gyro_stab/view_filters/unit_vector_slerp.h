#pragma once

#include <Eigen/Core>

#include <cmath>

namespace cvn {

// Spherical interpolation of two unit directions, not renormalised; linear
// where they are less than about 1.8° apart.
inline Eigen::Vector3d UnitVectorSlerp(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double t) {
  const double c = a.dot(b);
  if (c > 0.9995) return (1 - t) * a + t * b;
  const double s = std::sqrt(1 - c * c);
  const double theta = std::atan2(s, c);
  return std::sin((1 - t) * theta) / s * a + std::sin(t * theta) / s * b;
}

}  // namespace cvn

// Spherical interpolation of the camera path: the short arc, linear when the
// two orientations are within rounding of each other, not renormalised.
// PathSlerp(a, b, 0) is a and PathSlerp(a, b, 1) is b or -b.
#pragma once

#include <Eigen/Geometry>

#include <cmath>

namespace cvn::visionstab {

inline Eigen::Quaterniond PathSlerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t) {
  const double d = a.coeffs().dot(b.coeffs());
  double s0 = 1 - t;
  double s1 = t;
  if (std::abs(d) < 1.0 - 0x1p-52) {
    const double theta = std::acos(std::abs(d));
    s0 = std::sin((1 - t) * theta) / std::sin(theta);
    s1 = std::sin(t * theta) / std::sin(theta);
  }
  if (d < 0) s1 = -s1;
  Eigen::Quaterniond out;
  out.coeffs() = s0 * a.coeffs() + s1 * b.coeffs();
  return out;
}

}  // namespace cvn::visionstab

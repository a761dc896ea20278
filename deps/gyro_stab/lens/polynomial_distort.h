// Angle-to-radius polynomial of a fisheye lens: r(θ) = θ·(k0 + k1·θ + k2·θ² + k3·θ³).
#pragma once

#include <Eigen/Core>

namespace cvn {
namespace internal {

struct PolynomialDistort {
  static constexpr const char* kName = "Polynomial";

  double Radius(double theta) const { return theta * (k0 + theta * (k1 + theta * (k2 + theta * k3))); }
  double RadiusDerivative(double theta) const {
    return k0 + theta * (2 * k1 + theta * (3 * k2 + theta * 4 * k3));
  }

  // The field angle θ whose radius is |m|, and the azimuth φ of m. θ is the
  // smallest such angle in [0, π]; where the curve never reaches |m| (beyond
  // the lens circle) it is the angle of the largest radius it reaches there.
  // Always true.
  bool Undistort(const Eigen::Vector2d& m, double& theta, double& phi) const;

  double k0 = 1, k1 = 0, k2 = 0, k3 = 0;
};

}  // namespace internal
}  // namespace cvn

// A lens type's default radius curve and the omnidirectional polynomial.
#pragma once

#include <cmath>
#include <vector>

#include "Util/lens_defaults.h"

namespace cvn {
namespace detail {

constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;

struct DefaultCurve {
  explicit DefaultCurve(int lensType)
      : c(olmrender::GetDefaultDistortionByLensType(lensType)),
        fov(olmrender::GetDefaultFovByLensType(lensType)) {
    const double D = kRadToDeg;
    g1 = c[2] * D / c[1];
    g2 = c[3] * D * D / c[1];
    g3 = c[4] * D * D * D / c[1];
  }
  // r_def of an angle in degrees.
  double At(double t) const { return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t; }
  // The normalised curve n of an angle in radians.
  double Normalised(double th) const {
    return th + g1 * th * th + g2 * th * th * th + g3 * th * th * th * th;
  }

  std::vector<double> c;
  double fov;
  double g1, g2, g3;
};

inline double OmniU(double theta, double xi) { return std::sin(theta) / (std::cos(theta) + xi); }

// rho(u) = u + k1 u^3 + k2 u^5 + k3 u^7 with k1..k3 the first three of k.
inline double OmniRho(double u, const std::vector<float>& k) {
  const double k1 = k.size() > 0 ? k[0] : 0.0;
  const double k2 = k.size() > 1 ? k[1] : 0.0;
  const double k3 = k.size() > 2 ? k[2] : 0.0;
  return u + k1 * std::pow(u, 3) + k2 * std::pow(u, 5) + k3 * std::pow(u, 7);
}

}  // namespace detail
}  // namespace cvn

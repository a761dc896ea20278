/*
 * Relates sphere and view angles through the triangle of sphere centre, pulled-back camera and a
 * point on the sphere, working on half angles and doubling at the end.
 */
#include "view_filters/fov_conversions.h"

#include <algorithm>
#include <cmath>

namespace cvn {

double SphereFovToViewFov(double distance, double sphereFov, double radius) {
  // With radius and distance 1, a sphere angle of π gives 2·atan2(1, 1) = π/2.
  return 2 * std::atan2(radius * std::sin(sphereFov / 2), radius * std::cos(sphereFov / 2) + distance);
}

double ViewFovToSphereFov(double distance, double viewFov, double radius) {
  // Law of sines. A camera outside the sphere can have rays that miss it; the clamp then settles
  // on the tangent ray.
  const double s = std::clamp(std::sin(viewFov / 2) * distance / radius, -1.0, 1.0);
  return 2 * (std::asin(s) + viewFov / 2);
}

double SphereFovForAspect(double sphereFov, double k, double distance) {
  const double view = SphereFovToViewFov(distance, sphereFov, 1);
  const double scaled = ScaleFovTangent(view, k);
  const double s = std::clamp(std::sin(scaled / 2) * distance, -1.0, 1.0);
  return 2 * (std::asin(s) + scaled / 2);
}

double ScaleFovTangent(double fov, double k) { return 2 * std::atan(std::tan(fov / 2) * k); }

double FovAfterApproach(double a, double fov, double c) { return 2 * std::atan(std::tan(fov / 2) * c / (c - a)); }

std::pair<double, double> SplitBySlope(double length, double slope) {
  const double n = std::sqrt(1 + slope * slope);
  return {length / n, length * slope / n};
}

}  // namespace cvn

/*
 * Derives view angles and image radii from the virtual Project, Unproject and ImageSize alone, so
 * the results hold for whichever lens model implements them.
 */
#include "lens/geometry_wrapper_base.h"

#include <algorithm>
#include <cmath>

namespace cvn {
namespace {

// Clamping keeps a cosine rounded just past 1 from turning acos into NaN. A zero vector gives 90°.
double AngleOffAxis(const Eigen::Vector3d& d) {
  const double n2 = d.squaredNorm();
  const double c = n2 > 0 ? d.z() / std::sqrt(n2) : d.z();
  return std::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace

double GeometryWrapperBase::HorizontalFov() const { return 2 * HalfAngleAtRadius(ImageSize().x() / 2); }

double GeometryWrapperBase::VerticalFov() const { return 2 * HalfAngleAtRadius(ImageSize().y() / 2); }

double GeometryWrapperBase::DiagonalFov() const { return 2 * HalfAngleAtRadius(ImageSize().norm() / 2); }

// Averaging both sides evens out a principal point that lies off the image centre.
double GeometryWrapperBase::HalfAngleAtRadius(double r) const {
  const Eigen::Vector2d centre = ImageSize() / 2;
  Eigen::Vector3d d1 = Eigen::Vector3d::Zero(), d2 = Eigen::Vector3d::Zero();
  Unproject(centre + Eigen::Vector2d(r, 0), d1);
  Unproject(centre - Eigen::Vector2d(r, 0), d2);
  return (AngleOffAxis(d1) + AngleOffAxis(d2)) / 2;
}

// If neither direction projects, GeometryWrapper sets both points to (−1, −1) and the radius is 0.
double GeometryWrapperBase::RadiusAtAngle(double theta) const {
  Eigen::Vector2d q1, q2;
  Project({0, std::sin(theta), std::cos(theta)}, q1);
  Project({0, -std::sin(theta), std::cos(theta)}, q2);
  return (q1 - q2).norm() / 2;
}

}  // namespace cvn

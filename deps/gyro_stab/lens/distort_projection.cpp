/*
 * Converts between viewing directions and pixels of a polynomial fisheye lens, and saves and
 * restores that lens. Project turns a direction into an off-axis angle, a radius and then a pixel;
 * Unproject runs the same steps backwards with ifx and ify, so these must stay the reciprocals of
 * fx and fy. Serialize and DeserializeParams share one field order.
 */
#include "lens/distort_projection.h"

#include <cmath>

namespace cvn {
namespace internal {
namespace fisheye {

// Fewer than 11 values make at() throw std::out_of_range; index 6 is skipped and a twelfth value
// is ignored.
DistortProjection::DistortProjection(const std::vector<double>& v) {
  cx = v.at(0);
  cy = v.at(1);
  distortion.k0 = v.at(2);
  distortion.k1 = v.at(3);
  distortion.k2 = v.at(4);
  distortion.k3 = v.at(5);
  width = v.at(7);
  height = v.at(8);
  SetFocal(*this, v.at(9), v.at(10));
}

bool DistortProjection::Project(const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const {
  const double rho = std::hypot(X.x(), X.y());
  const double theta = std::atan2(rho, X.z());
  // The negated comparison also rejects a NaN angle. Because atan2 covers 0 to π, directions
  // slightly behind the image plane (z < 0) still project when thetaMax exceeds π/2.
  if (!(theta < thetaMax)) {
    pixel = {-1, -1};
    return false;
  }
  const double phi = std::atan2(X.y(), X.x());
  const double r = distortion.Radius(theta);
  pixel = {std::cos(phi) * r * fx * sign + cx, std::sin(phi) * r * fy + cy};
  return true;
}

bool DistortProjection::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const {
  // The sign is ±1 and so its own inverse: multiplying by it here undoes the mirroring in Project.
  const Eigen::Vector2d m((pixel.x() - cx) * ifx * sign, (pixel.y() - cy) * ify);
  double theta = 0, phi = 0;
  distortion.Undistort(m, theta, phi);
  const double s = std::sin(theta);
  dir = {std::cos(phi) * s, std::sin(phi) * s, std::cos(theta)};
  return true;
}

// The reciprocals are stored as well and read back as they are, not recomputed, so a change of
// order or fields here needs the same change in DeserializeParams.
void DistortProjection::Serialize(ByteVector& out) const {
  WriteBinaryDouble(out, distortion.k0);
  WriteBinaryDouble(out, distortion.k1);
  WriteBinaryDouble(out, distortion.k2);
  WriteBinaryDouble(out, distortion.k3);
  WriteBinaryVector2d(out, {cx, cy});
  WriteBinaryVector2d(out, {width, height});
  WriteBinaryDouble(out, thetaMax);
  WriteBinaryDouble(out, fx);
  WriteBinaryDouble(out, fy);
  WriteBinaryDouble(out, ifx);
  WriteBinaryDouble(out, ify);
  WriteBinaryDouble(out, sign);
}

void DistortProjection::DeserializeParams(BinaryReader& in) {
  Eigen::Vector2d centre, size;
  // A read that throws midway leaves the earlier fields overwritten; GeometryWrapper therefore
  // stays intact only because it reads into a copy.
  in.ReadDouble(distortion.k0).ReadDouble(distortion.k1).ReadDouble(distortion.k2).ReadDouble(distortion.k3);
  in.ReadVector2d(centre).ReadVector2d(size);
  in.ReadDouble(thetaMax).ReadDouble(fx).ReadDouble(fy).ReadDouble(ifx).ReadDouble(ify);
  in.ReadDouble(sign);
  cx = centre.x();
  cy = centre.y();
  width = size.x();
  height = size.y();
}

}  // namespace fisheye
}  // namespace internal
}  // namespace cvn

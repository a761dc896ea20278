/*
 * Maps directions to pixels and back for the unified omnidirectional model. Project goes from
 * direction through the normalised plane and distortion to pixels, and Unproject runs the same
 * steps backwards. Both rely on ifx and ify matching fx and fy, which SetFocal ensures on
 * construction and the stream restores as stored.
 */
#include "lens/omni_projection.h"

#include <algorithm>
#include <cmath>

#include "lens/radtan_serialize.h"

namespace cvn {
namespace internal {

// The at() calls throw std::out_of_range on a list that is too short. The threshold and sign keep
// their defaults.
OmniProjection::OmniProjection(const std::vector<double>& v) {
  cx = v.at(0);
  cy = v.at(1);
  distortion = RadtanFromParams(v);
  width = v.at(7);
  height = v.at(8);
  xi = v.at(11);
  SetFocal(*this, v.at(9), v.at(10));
}

// Takes the full field of view in radians and stores the cosine of its half; a value that is not
// finite leaves the threshold as it was.
void OmniProjection::SetFov(double fov) {
  if (std::isfinite(fov)) threshold = std::cos(fov / 2);
}

bool OmniProjection::Project(const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const {
  // Handled before any division, so a zero vector also yields the centre, as does a direction
  // straight backwards.
  if (X.x() * X.x() + X.y() * X.y() <= 0) {
    pixel = {cx, cy};
    return true;
  }
  const double n = X.norm();
  // The 0.01 is slack on the cosine: the default threshold accepts directions up to about 100.6°
  // off the axis instead of 100°.
  if (threshold - 0.01 > X.z() / n) {
    pixel = {-1, -1};
    return false;
  }
  const Eigen::Vector2d m = Eigen::Vector2d(X.x(), X.y()) / (X.z() + xi * n);
  Eigen::Vector2d d;
  distortion.Distort(m, d);
  pixel = {fx * d.x() * sign + cx, fy * d.y() + cy};
  return true;
}

bool OmniProjection::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const {
  Eigen::Vector2d m(sign * ifx * (pixel.x() - cx), ify * (pixel.y() - cy));
  distortion.Undistort(m, m);
  const double d = m.squaredNorm();
  // Beyond the rim of the lens image (1 − (ξ² − 1)·d < 0) there is no ray:
  // such a point gets the direction of the rim.
  const double root = std::max(0.0, 1 - (xi * xi - 1) * d);
  // Inverts m = (x, y)/(z + ξ) for a unit direction, up to scale. With ξ = 1 and d = 1, c = 1 −
  // 2/2 = 0, a ray 90° off the axis.
  const double c = 1 - xi * (d + 1) / (std::sqrt(root) + xi);
  dir = Eigen::Vector3d(m.x(), m.y(), c) / std::sqrt(c * c + d);
  return true;
}

void OmniProjection::Serialize(ByteVector& out) const {
  WriteRadtan(out, distortion);
  WriteBinaryVector2d(out, {cx, cy});
  WriteBinaryVector2d(out, {width, height});
  WriteBinaryDouble(out, fx);
  WriteBinaryDouble(out, fy);
  WriteBinaryDouble(out, ifx);
  WriteBinaryDouble(out, ify);
  WriteBinaryDouble(out, xi);
  WriteBinaryDouble(out, threshold);
  WriteBinaryDouble(out, sign);
}

// Must read in the order Serialize writes. The inverses come from the stream and are not
// recomputed.
void OmniProjection::DeserializeParams(BinaryReader& in) {
  Eigen::Vector2d centre, size;
  ReadRadtan(in, distortion);
  in.ReadVector2d(centre).ReadVector2d(size);
  in.ReadDouble(fx).ReadDouble(fy).ReadDouble(ifx).ReadDouble(ify);
  in.ReadDouble(xi).ReadDouble(threshold).ReadDouble(sign);
  cx = centre.x();
  cy = centre.y();
  width = size.x();
  height = size.y();
}

}  // namespace internal
}  // namespace cvn

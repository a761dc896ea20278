/*
 * Maps directions to pixels and back for a pinhole lens, dividing by z and applying
 * radial-tangential distortion in between. The stream functions store the same fields in one fixed
 * order, without a ξ.
 */
#include "lens/pinhole_projection.h"

#include <cmath>

#include "lens/radtan_serialize.h"

namespace cvn {
namespace internal {

// Shares the parameter layout of the omnidirectional lens, whose index 11 is not read here; a list
// too short for the indices used throws std::out_of_range.
PinholeProjection::PinholeProjection(const std::vector<double>& v) {
  cx = v.at(0);
  cy = v.at(1);
  distortion = RadtanFromParams(v);
  width = v.at(7);
  height = v.at(8);
  SetFocal(*this, v.at(9), v.at(10));
}

void PinholeProjection::SetFov(double fov) {
  if (std::isfinite(fov)) threshold = std::cos(fov / 2);
}

// Reports success for every direction and does not consult the threshold. The division by z makes
// (1, 0, −1) land on the same pixel as (−1, 0, 1).
bool PinholeProjection::Project(const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const {
  Eigen::Vector2d d;
  distortion.Distort(Eigen::Vector2d(X.x() / X.z(), X.y() / X.z()), d);
  pixel = {sign * fx * d.x() + cx, fy * d.y() + cy};
  return true;
}

// The sign is ±1 in effect, its own inverse, so multiplying by it again undoes the mirroring of
// Project.
bool PinholeProjection::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const {
  Eigen::Vector2d m(sign * ifx * (pixel.x() - cx), ify * (pixel.y() - cy));
  distortion.Undistort(m, m);
  dir = {m.x(), m.y(), 1};
  return true;
}

void PinholeProjection::Serialize(ByteVector& out) const {
  WriteRadtan(out, distortion);
  WriteBinaryVector2d(out, {cx, cy});
  WriteBinaryVector2d(out, {width, height});
  WriteBinaryDouble(out, fx);
  WriteBinaryDouble(out, fy);
  WriteBinaryDouble(out, ifx);
  WriteBinaryDouble(out, ify);
  WriteBinaryDouble(out, threshold);
  WriteBinaryDouble(out, sign);
}

// Any change of field order has to be made in Serialize too, since nothing in the stream names the
// fields.
void PinholeProjection::DeserializeParams(BinaryReader& in) {
  Eigen::Vector2d centre, size;
  ReadRadtan(in, distortion);
  in.ReadVector2d(centre).ReadVector2d(size);
  in.ReadDouble(fx).ReadDouble(fy).ReadDouble(ifx).ReadDouble(ify);
  in.ReadDouble(threshold).ReadDouble(sign);
  cx = centre.x();
  cy = centre.y();
  width = size.x();
  height = size.y();
}

}  // namespace internal
}  // namespace cvn

#include "lens/pinhole_projection.h"

#include <cmath>

#include "lens/radtan_serialize.h"

namespace cvn {
namespace internal {

PinholeProjection::PinholeProjection(const std::vector<double>& v) {
  image.cx = v.at(0);
  image.cy = v.at(1);
  distortion = RadtanFromParams(v);
  image.width = v.at(7);
  image.height = v.at(8);
  image.SetFocal(v.at(9), v.at(10));
}

void PinholeProjection::SetFov(double fov) { threshold = std::cos(fov / 2); }

bool PinholeProjection::Project(const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const {
  Eigen::Vector2d d;
  distortion.Distort(Eigen::Vector2d(X.x() / X.z(), X.y() / X.z()), d);
  pixel = {image.sign * image.fx * d.x() + image.cx, image.fy * d.y() + image.cy};
  return true;
}

bool PinholeProjection::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const {
  Eigen::Vector2d m(image.sign * image.ifx * (pixel.x() - image.cx), image.ify * (pixel.y() - image.cy));
  distortion.Undistort(m, m);
  dir = {m.x(), m.y(), 1};
  return true;
}

void PinholeProjection::Serialize(ByteVector& out) const {
  WriteRadtan(out, distortion);
  WriteBinaryVector2d(out, {image.cx, image.cy});
  WriteBinaryVector2d(out, {image.width, image.height});
  WriteBinaryDouble(out, image.fx);
  WriteBinaryDouble(out, image.fy);
  WriteBinaryDouble(out, image.ifx);
  WriteBinaryDouble(out, image.ify);
  WriteBinaryDouble(out, threshold);
  WriteBinaryDouble(out, image.sign);
}

void PinholeProjection::DeserializeParams(BinaryReader& in) {
  Eigen::Vector2d centre, size;
  ReadRadtan(in, distortion);
  in.ReadVector2d(centre).ReadVector2d(size);
  in.ReadDouble(image.fx).ReadDouble(image.fy).ReadDouble(image.ifx).ReadDouble(image.ify);
  in.ReadDouble(threshold).ReadDouble(image.sign);
  image.cx = centre.x();
  image.cy = centre.y();
  image.width = size.x();
  image.height = size.y();
}

}  // namespace internal
}  // namespace cvn

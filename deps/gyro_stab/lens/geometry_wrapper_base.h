// A lens geometry: pixel of the lens image ↔ viewing direction in the lens
// frame (optical axis +z).
#pragma once

#include <Eigen/Core>

#include <memory>

#include "lens/binary_stream.h"

namespace cvn {

class GeometryWrapperBase {
 public:
  virtual ~GeometryWrapperBase() = default;

  virtual std::shared_ptr<GeometryWrapperBase> Clone() const = 0;
  // The same lens on its image resampled to width × height.
  virtual void Rescale(double width, double height) = 0;
  // Always true. A pixel that no direction maps to (beyond the lens image)
  // still gets one: the fisheye's widest angle, the omnidirectional rim, or
  // the last step of the distortion's inversion.
  virtual bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const = 0;
  // False, with (−1, −1), when the direction lies outside the field of view.
  virtual bool Project(const Eigen::Vector3d& dir, Eigen::Vector2d& pixel) const = 0;
  virtual Eigen::Vector2d ImageSize() const = 0;
  virtual Eigen::Vector2d PrincipalPoint() const = 0;
  virtual void SetMirror(bool mirrored) = 0;
  // Full field of view in radians; 2π lifts the limit.
  virtual void SetFov(double fov) = 0;
  virtual bool Serialize(ByteVector& out) const = 0;
  // False, reading no parameters, when the stream names another model.
  virtual bool Deserialize(BinaryReader& in) = 0;
  virtual bool DeserializeParams(BinaryReader& in) = 0;

  double HorizontalFov() const;
  double VerticalFov() const;
  double DiagonalFov() const;
  // Mean angle off axis of the two points at horizontal distance r from the
  // image centre.
  double HalfAngleAtRadius(double r) const;
  // Half the image distance between the two directions at θ off axis in the
  // y–z plane.
  double RadiusAtAngle(double theta) const;
};

using GeometryPtr = std::shared_ptr<GeometryWrapperBase>;

}  // namespace cvn

// Polynomial fisheye lens: the field angle θ maps to the radius r(θ) in units
// of the focal length.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "lens/binary_stream.h"
#include "lens/lens_projection_common.h"
#include "lens/polynomial_distort.h"

namespace cvn {
namespace internal {
namespace fisheye {

class DistortProjection {
 public:
  using Distortion = PolynomialDistort;
  static constexpr const char* kName = "DistortProjection";

  DistortProjection() = default;
  // (cx, cy, d0..d4, width, height, fx, fy, ξ); d4 and ξ are not used.
  explicit DistortProjection(const std::vector<double>& params);

  bool Project(const Eigen::Vector3d& dir, Eigen::Vector2d& pixel) const;
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const;
  void SetFov(double fov) {
    if (std::isfinite(fov)) thetaMax = fov / 2;
  }
  void Serialize(ByteVector& out) const;
  void DeserializeParams(BinaryReader& in);
  // Every field a number, the focal lengths not zero.
  bool IsUsable() const { return CommonFieldsUsable(*this) && AllFinite({distortion.k0, distortion.k1, distortion.k2, distortion.k3}) && !std::isnan(thetaMax); }

  double cx = 0.5, cy = 0.5;
  PolynomialDistort distortion;
  double width = 1, height = 1;
  double thetaMax = 1.6580627893946132;  // 95°
  double fx = 1, fy = 1;
  double ifx = 1, ify = 1;
  double sign = 1;
};

}  // namespace fisheye
}  // namespace internal
}  // namespace cvn

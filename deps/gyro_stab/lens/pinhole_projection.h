// Pinhole lens with radial-tangential distortion.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "lens/binary_stream.h"
#include "lens/lens_projection_common.h"
#include "lens/radtan_distort.h"

namespace cvn {
namespace internal {

class PinholeProjection {
 public:
  using Distortion = RadtanDistort;
  static constexpr const char* kName = "PinholeProjection";

  PinholeProjection() = default;
  // (cx, cy, k1, k2, k3, p1, p2, width, height, fx, fy, ξ); ξ is not used.
  explicit PinholeProjection(const std::vector<double>& params);

  bool Project(const Eigen::Vector3d& dir, Eigen::Vector2d& pixel) const;
  // The direction (x, y, 1), not normalised.
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const;
  // Stored only: the pinhole projection has no visibility cone.
  void SetFov(double fov);
  void Serialize(ByteVector& out) const;
  void DeserializeParams(BinaryReader& in);
  // Every field a number, the focal lengths not zero.
  bool IsUsable() const { return CommonFieldsUsable(*this) && distortion.IsUsable() && !std::isnan(threshold); }

  double cx = 0.5, cy = 0.5;
  RadtanDistort distortion;
  double width = 1, height = 1;
  double fx = 1, fy = 1;
  double ifx = 1, ify = 1;
  double threshold = 0;
  double sign = 1;
};

}  // namespace internal
}  // namespace cvn

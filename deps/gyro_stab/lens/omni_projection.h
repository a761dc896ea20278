// Unified omnidirectional lens (parameter ξ) with radial-tangential distortion.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "lens/binary_stream.h"
#include "lens/lens_projection_common.h"
#include "lens/radtan_distort.h"

namespace cvn {
namespace internal {

class OmniProjection {
 public:
  using Distortion = RadtanDistort;
  static constexpr const char* kName = "OmniProjection";

  OmniProjection() = default;
  // (cx, cy, k1, k2, k3, p1, p2, width, height, fx, fy, ξ).
  explicit OmniProjection(const std::vector<double>& params);

  bool Project(const Eigen::Vector3d& dir, Eigen::Vector2d& pixel) const;
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const;
  void SetFov(double fov);
  void Serialize(ByteVector& out) const;
  void DeserializeParams(BinaryReader& in);
  // Every field a number, the focal lengths not zero.
  bool IsUsable() const { return CommonFieldsUsable(*this) && distortion.IsUsable() && std::isfinite(xi) && !std::isnan(threshold); }

  double cx = 0.5, cy = 0.5;
  RadtanDistort distortion;
  double width = 1, height = 1;
  double fx = 1, fy = 1;
  double ifx = 1, ify = 1;
  double xi = 0;
  double threshold = -0.17364817766693033;  // cos 100°: a 200° field of view
  double sign = 1;
};

}  // namespace internal
}  // namespace cvn

// Radial-tangential distortion of normalised image points: radial k1·r² +
// k2·r⁴ + k3·r⁶, tangential p1, p2.
#pragma once

#include <Eigen/Core>

#include "lens/lens_projection_common.h"

namespace cvn {
namespace internal {

struct RadtanDistort {
  static constexpr const char* kName = "Radtan";

  bool Distort(const Eigen::Vector2d& in, Eigen::Vector2d& out) const;
  // Gauss-Newton inversion of Distort, at most 20 steps; the last point is the
  // answer (beyond the image, where the distortion turns back, there is no
  // exact one). Always true; out may be in.
  bool Undistort(const Eigen::Vector2d& in, Eigen::Vector2d& out) const;

  bool IsUsable() const { return AllFinite({k1, k2, k3, p1, p2}); }
  double k1 = 0, k2 = 0, k3 = 0, p1 = 0, p2 = 0;
};

}  // namespace internal
}  // namespace cvn

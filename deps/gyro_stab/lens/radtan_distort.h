// Radial-tangential distortion of normalised image points: radial k1·r² +
// k2·r⁴ + k3·r⁶, tangential p1, p2.
#pragma once

#include <Eigen/Core>

namespace cvn {
namespace internal {

struct RadtanDistort {
  static constexpr const char* kName = "Radtan";

  bool Distort(const Eigen::Vector2d& in, Eigen::Vector2d& out) const;
  // Gauss-Newton inversion of Distort, at most 20 steps; the last point is the
  // answer (beyond the image, where the distortion turns back, there is no
  // exact one). Always true; out may be in.
  bool Undistort(const Eigen::Vector2d& in, Eigen::Vector2d& out) const;

  double k1 = 0, k2 = 0, k3 = 0, p1 = 0, p2 = 0;
};

}  // namespace internal
}  // namespace cvn

/*
 * Converts between a lens rotation and the three offset angles in degrees. The two functions are
 * inverses as rotations, though the angles themselves may come back as an equivalent triple.
 */
#include "lens/offset_angles.h"

#include <cmath>

namespace cvn {
namespace {

constexpr double kDegree = M_PI / 180;

}  // namespace

Eigen::Matrix3d OffsetAnglesToRotation(double a1, double a2, double a3) {
  const Eigen::Quaterniond q = Eigen::Quaterniond(Eigen::AngleAxisd((a2 + 90) * kDegree, Eigen::Vector3d::UnitY())) *
                               Eigen::Quaterniond(Eigen::AngleAxisd(a1 * kDegree, Eigen::Vector3d::UnitZ())) *
                               Eigen::Quaterniond(Eigen::AngleAxisd(a3 * kDegree, Eigen::Vector3d::UnitX()));
  return q.toRotationMatrix();
}

// For M = Ry(a2 + 90°)·Rz(a1)·Rx(a3) the first column is (cos β·cos a1, sin a1, −sin β·cos a1), β
// = a2 + 90°, so phi is −β while cos a1 > 0.
Eigen::Vector3d RotationToOffsetAngles(const Eigen::Quaterniond& q, const Eigen::Quaterniond& r) {
  const Eigen::Matrix3d M = (q * r.conjugate()).toRotationMatrix();
  double phi = std::atan2(M(2, 0), M(0, 0));
  double s = 1;
  // Moving phi into (−π, 0] bounds a2, and s = −1 flips the cosine of a1 to match: (0, −120, 0)
  // returns a2 = 60 with a1 at a half turn.
  if (phi > 0) {
    phi -= M_PI;
    s = -1;
  }
  const double psi = std::atan2(-M(1, 0), s * std::sqrt(M(1, 1) * M(1, 1) + M(1, 2) * M(1, 2)));
  const double chi = std::atan2(std::sin(phi) * M(0, 1) - std::cos(phi) * M(2, 1),
                                std::cos(phi) * M(2, 2) - std::sin(phi) * M(0, 2));
  return {-psi / kDegree, (-phi - M_PI / 2) / kDegree, -chi / kDegree};
}

}  // namespace cvn

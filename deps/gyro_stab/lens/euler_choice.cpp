/*
 * Chooses the Y and Z angles of a rotation that best continue a reference pair, and tests how far
 * a rotation shifts points on the plane z = 1.
 */
#include "lens/euler_choice.h"

#include <cmath>

namespace cvn {
namespace {

// Brings an angle difference into [−π, π]; 3.5 becomes 3.5 − 2π ≈ −2.78.
double Wrap(double x) {
  const double d = std::fmod(x, 2 * M_PI);
  if (d >= M_PI) return d - 2 * M_PI;
  if (d <= -M_PI) return d + 2 * M_PI;
  return d;
}

}  // namespace

std::array<double, 2>& NearestEulerYZ(std::array<double, 2>& out, const Eigen::Quaterniond& q,
                                      const std::array<double, 2>& ref) {
  const Eigen::Vector3d e = q.toRotationMatrix().eulerAngles(2, 1, 0);
  // Turning Z by a further π and replacing Y by π − Y describes the same rotation once X also
  // turns by π.
  const double ay = e[1], az = e[0], by = M_PI - e[1], bz = e[0] + M_PI;
  const double dA0 = std::abs(Wrap(ref[0] - ay)), dB0 = std::abs(Wrap(ref[0] - by));
  const double dA1 = std::abs(Wrap(ref[1] - az)), dB1 = std::abs(Wrap(ref[1] - bz));
  // Y decides when pair A is over 18° away from the reference in Y, otherwise Z does; a tie takes
  // pair B.
  const bool chooseA = dA0 > 0.3141592653589793 ? dB0 > dA0 : dB1 > dA1;
  out = chooseA ? std::array<double, 2>{ay, az} : std::array<double, 2>{by, bz};
  return out;
}

bool CheckRotatedPoints(const std::vector<Eigen::Vector3d>& points, const Eigen::Quaterniond& q, double bx,
                        double by) {
  for (const Eigen::Vector3d& p : points) {
    const Eigen::Vector3d v = q * p;
    if (v.x() / v.z() - p.x() >= bx || v.y() / v.z() - p.y() >= by) return false;
  }
  return true;
}

}  // namespace cvn

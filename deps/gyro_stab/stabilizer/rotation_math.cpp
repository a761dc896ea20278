/*
 * Conversions between rotation vectors, matrices and quaternions, plus averaging and two slerps,
 * with the degenerate inputs handled before any division. The slerps work on the raw coefficients
 * and do not normalise, so they expect unit quaternions.
 */
#include "stabilizer/rotation_math.h"

#include <Eigen/SVD>

#include <cmath>

#include "view_filters/rotation_utilities.h"

namespace cvn {

Eigen::Matrix3d RotationExp(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  RotationVectorToMatrix(v, m);
  return m;
}

Eigen::Vector3d RotationLog(const Eigen::Matrix3d& m) {
  const Eigen::AngleAxisd aa(m);
  if (aa.angle() == 0) return Eigen::Vector3d::Zero();
  return aa.angle() * aa.axis();
}

Eigen::Quaterniond FromTwoVectors(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  // A zero vector has no direction to turn; the negated test also catches NaN.
  if (!(a.squaredNorm() > 0) || !(b.squaredNorm() > 0)) return Eigen::Quaterniond::Identity();
  return Eigen::Quaterniond::FromTwoVectors(a, b);
}

Eigen::Matrix3d RotationMatrixBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  Eigen::Matrix3d m;
  RotationMatrixFromTwoVectors(m, a, b);
  return m;
}

Eigen::Quaterniond AverageOrientation(const Deque<Eigen::Quaterniond>& qs) {
  // The constructor takes w first, so this is x = 1, a half turn about x and not the identity.
  if (qs.empty()) return Eigen::Quaterniond(0, 1, 0, 0);
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  // q and -q give the same product, so mixed signs in the ring do not cancel out.
  for (size_t i = 0; i < qs.size(); ++i) m += qs.at(i).coeffs() * qs.at(i).coeffs().transpose();
  const Eigen::JacobiSVD<Eigen::Matrix4d> svd(m, Eigen::ComputeFullU);
  Eigen::Quaterniond out;
  // The sum is symmetric with no negative eigenvalue, so its first left singular vector is the
  // dominant eigenvector; its sign is arbitrary.
  out.coeffs() = svd.matrixU().col(0);
  return out;
}

Eigen::Quaterniond SlerpShortest(const Eigen::Quaterniond& p, const Eigen::Quaterniond& q, double u) {
  double d = p.coeffs().dot(q.coeffs());
  double sign = 1;
  if (d < 0) {
    d = -d;
    sign = -1;
  }
  double w0 = 1 - u, w1 = u;
  // Close to d = 1 the sine nears zero and the quotients lose meaning, so the linear weights stay.
  // For d = 0.5 and u = 0.5 both weights are sin 30° / sin 60° = 0.577.
  if (d < 0.9999999999999998) {
    const double theta = std::acos(d), s = std::sin(theta);
    w0 = std::sin((1 - u) * theta) / s;
    w1 = std::sin(u * theta) / s;
  }
  Eigen::Quaterniond out;
  out.coeffs() = w0 * p.coeffs() + sign * w1 * q.coeffs();
  return out;
}

Eigen::Quaterniond SlerpNoFlip(const Eigen::Quaterniond& p, double w, const Eigen::Quaterniond& q) {
  // A negative d gives an angle above 90 degrees, so the path follows the signs as passed, even
  // the long way round.
  const double d = p.coeffs().dot(q.coeffs());
  double w0 = 1 - w, w1 = w;
  if (std::abs(d) < 1) {
    const double theta = std::acos(d), s = std::sin(theta);
    w0 = std::sin((1 - w) * theta) / s;
    w1 = std::sin(w * theta) / s;
  }
  Eigen::Quaterniond out;
  out.coeffs() = w0 * p.coeffs() + w1 * q.coeffs();
  return out;
}

Eigen::Quaterniond NormalizedOrSame(const Eigen::Quaterniond& q) {
  return q.squaredNorm() > 0 ? q.normalized() : q;
}

}  // namespace cvn

/*
 * Converts between rotation vectors, matrices and quaternions, and builds bases and a levelled
 * start orientation on top of them. The conversions treat a zero angle separately, because the
 * axis r / theta doesn't exist there. LevelOrientationFromSample combines
 * RotationMatrixFromTwoVectors with LookAtBasis.
 */
#include "view_filters/rotation_utilities.h"

#include <algorithm>
#include <cmath>

#include "view_filters/imu_axes.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

void NormalizeIfPositive(Eigen::Vector3d& v) {
  if (v.squaredNorm() > 0) v.normalize();
}

}  // namespace

void RotationMatrixFromTwoVectors(Eigen::Matrix3d& out, const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
  // Written as a negated comparison so that NaN lengths also end in the identity.
  if (!(u.squaredNorm() > 0) || !(v.squaredNorm() > 0)) {
    out.setIdentity();
    return;
  }
  out = Eigen::Quaterniond::FromTwoVectors(u, v).toRotationMatrix();
}

void RotationVectorToMatrix(const Eigen::Vector3d& r, Eigen::Matrix3d& out) {
  const double theta = r.norm();
  if (!(theta > 0)) {
    out.setIdentity();
    return;
  }
  const Eigen::Vector3d k = r / theta;
  Eigen::Matrix3d skew;
  SkewMatrix(k, skew);
  // Rodrigues' formula: the part along k is kept, the part across it turns by theta.
  out = std::cos(theta) * Eigen::Matrix3d::Identity() + (1 - std::cos(theta)) * k * k.transpose() +
        std::sin(theta) * skew;
}

void RotationVectorToQuaternion(const Eigen::Vector3d& r, Eigen::Quaterniond& out) {
  const double theta = r.norm();
  if (!(theta > 0)) {
    out = Eigen::Quaterniond::Identity();
    return;
  }
  out.vec() = std::sin(theta / 2) * r / theta;
  out.w() = std::cos(theta / 2);
}

void RotationVectorToQuaternionJacobian(const Eigen::Vector3d& r, Eigen::Quaterniond& out,
                                        Eigen::Matrix<double, 4, 3>& jacobian) {
  const double theta = r.norm();
  jacobian.setZero();
  if (!(theta > 0)) {
    out = Eigen::Quaterniond::Identity();
    // The limit for small angles: sin(theta / 2) / theta tends to 1/2 and the w row to zero.
    jacobian.topRows<3>() = 0.5 * Eigen::Matrix3d::Identity();
    return;
  }
  const double s = std::sin(theta / 2), c = std::cos(theta / 2);
  out.vec() = s * r / theta;
  out.w() = c;
  const Eigen::Matrix3d rr = r * r.transpose();
  // Product rule on (s / theta) · r: the middle term differentiates r, the outer two the factor s
  // / theta.
  jacobian.topRows<3>() = c * rr / (2 * theta * theta) + (s / theta) * Eigen::Matrix3d::Identity() -
                          s * rr / (theta * theta * theta);
  jacobian.row(3) = -s * r.transpose() / (2 * theta);
}

void QuaternionToRotationVector(const Eigen::Quaterniond& q, Eigen::Vector3d& out) {
  // Rounding can push w slightly past 1, where acos would return NaN.
  const double half = std::acos(std::clamp(q.w(), -1.0, 1.0));
  double theta = 2 * half;
  // Takes the shorter way round, so q and −q give the same vector: a half angle of 135° means
  // 270°, which becomes −90° about the same axis.
  if (theta > M_PI) theta -= 2 * M_PI;
  const double s = std::sin(half);
  out = s > 0 ? Eigen::Vector3d(q.vec() * theta / s) : Eigen::Vector3d::Zero();
}

void SkewMatrix(const Eigen::Vector3d& v, Eigen::Matrix3d& out) {
  out << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
}

// x comes out as the part of b across a. The axes are rows, so out · v gives v's coordinates along
// them, the transpose of LookAtBasis's layout.
void OrthonormalBasisFromAxis(const Eigen::Vector3d& a, const Eigen::Vector3d& b, Eigen::Matrix3d& out) {
  Eigen::Vector3d z = -a;
  NormalizeIfPositive(z);
  Eigen::Vector3d y = z.cross(b);
  if (y.norm() <= 2.220446049250313e-16) y = z.cross(b + Eigen::Vector3d(0.001, 0, 0));
  NormalizeIfPositive(y);
  Eigen::Vector3d x = y.cross(z);
  NormalizeIfPositive(x);
  out.row(0) = x.transpose();
  out.row(1) = y.transpose();
  out.row(2) = z.transpose();
}

void LevelOrientationFromSample(Eigen::Quaterniond& out, const ImuSample& sample, int gyroType,
                                const Eigen::Quaterniond& q, bool remapped) {
  ImuSample s = sample;
  // Works on the copy; a sample already in the remapped axes must come with remapped set, or it is
  // turned twice.
  if (!remapped) RemapImuAxes(s, gyroType);
  const Eigen::Vector3d acc(s.acc[0], s.acc[1], s.acc[2]);
  Eigen::Matrix3d r;
  RotationMatrixFromTwoVectors(r, Eigen::Vector3d(0, 0, -1), acc);
  const Eigen::Vector3d f = r * Eigen::Vector3d(-1, 0, 0);
  // r tilts −z onto the measured acceleration and the look-at basis then fixes the heading. For
  // acc (0, 0, −1) both are the identity and out equals q.
  out = Eigen::Quaterniond(Eigen::Matrix3d(r * LookAtBasis(f, Eigen::Vector3d::UnitZ()))) * q;
}

}  // namespace cvn

// Orientation and direction helpers of the stabiliser. Quaternions are
// Eigen's (x, y, z, w), Hamilton products, active rotations.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

namespace cvn {

// Rotation matrix with columns f = −dir, s = up × f, u = f × s (normalised);
// an up parallel to dir is nudged along x first.
Eigen::Matrix3d LookAtBasis(const Eigen::Vector3d& dir, const Eigen::Vector3d& up);
Eigen::Vector3d LookAtSide(const Eigen::Vector3d& dir, const Eigen::Vector3d& up);
Eigen::Vector3d LookAtUp(const Eigen::Vector3d& dir, const Eigen::Vector3d& up);

// LookAtBasis of dir with its component along up taken out first (unless
// project is false).
Eigen::Matrix3d LookAtBasisAcross(const Eigen::Vector3d& dir, const Eigen::Vector3d& up, bool project = true);
// The look-at basis without the nudge of a parallel up: up1 while
// |up1 × f| reaches threshold, else normalise(f × up2) while |f × up2|
// does, else the fallback normalised; dir is first taken across up1 when
// project is set.
Eigen::Matrix3d LookAtBasisWithFallback(const Eigen::Vector3d& dir, const Eigen::Vector3d& up1,
                                        const Eigen::Vector3d& up2, const Eigen::Vector3d& fallback, double threshold,
                                        bool project = false);
// Columns f, normalise(s × f), s with s = normalise(f × up).
Eigen::Matrix3d LookAtBasisSwapped(const Eigen::Vector3d& dir, const Eigen::Vector3d& up);

// The look-at rotation of v seen in q's frame, up (0, 0, 1): q ⊗ result
// keeps q's tilt and turns its heading so that v points along −x.
Eigen::Quaterniond LookAtOrientation(const Eigen::Quaterniond& q, const Eigen::Vector3d& v);

// The name the render stabilisation levels a single gyro sample by: the
// rotation with columns d = Q0⁻¹·(−v), s = z × d and d × s.
inline Eigen::Quaterniond HeadingRotation(const Eigen::Quaterniond& q0, const Eigen::Vector3d& v) {
  return LookAtOrientation(q0, v);
}

// The shortest rotation taking the direction of a onto that of b.
Eigen::Quaterniond RotationBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// The dominant eigenvector of Σ q·qᵀ; (1, 0, 0, 0) for an empty set.
template <typename Container>
Eigen::Quaterniond AverageOrientation(const Container& qs) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  for (const Eigen::Quaterniond& q : qs) m += q.coeffs() * q.coeffs().transpose();
  if (m.isZero(0)) return Eigen::Quaterniond(0, 1, 0, 0);
  Eigen::JacobiSVD<Eigen::Matrix4d> svd(m, Eigen::ComputeFullU);
  const Eigen::Vector4d v = svd.matrixU().col(0);
  return Eigen::Quaterniond(v.w(), v.x(), v.y(), v.z());
}

// The dominant eigenvector of Σ wᵢ·qᵢ·qᵢᵀ (a missing weight counts 0);
// (1, 0, 0, 0) when that sum is zero.
Eigen::Quaterniond AverageOrientation(
    const std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& qs,
    std::vector<double> weights);

// m becomes m·Rz(angle), the angle in degrees taken modulo 360.
void RotateMatrixAboutZ(double angleDeg, Eigen::Matrix3d& m);

// The heading (yaw − π about z) of v, and with withPitch its elevation.
Eigen::Matrix3d& DirectionToRotation(Eigen::Matrix3d& m, const Eigen::Vector3d& v, bool withPitch);

// 2×3 image rotation about the frame centre that keeps a frame level.
Eigen::Matrix<double, 2, 3> ImageRotationFixMatrix(const Eigen::Quaterniond& q, int width, int height);

// The heading of v (seen in q's frame) about the vertical: x turned toward
// v's horizontal direction, z kept up. Identity when v is vertical.
Eigen::Quaterniond HeadingOrientation(const Eigen::Quaterniond& q, const Eigen::Vector3d& v);

// m·Rz(α), α the azimuth of m·v in [0, 2π) less π.
Eigen::Matrix3d RotateToAzimuth(const Eigen::Matrix3d& m, const Eigen::Vector3d& v);

// One quaternion per rotation vector; the input is emptied.
void RotationVectorsToQuaternions(std::vector<Eigen::Vector3d>& vectors,
                                  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& out);

}  // namespace cvn

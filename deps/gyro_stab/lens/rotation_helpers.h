// Rotation helpers shared by the stabiliser filters and the lens code.
// Quaternions are Eigen's (x, y, z, w); the conjugate stands for the inverse.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

using QuaternionList = std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>;

// Eigen's slerp: the short arc, not renormalised.
Eigen::Quaterniond Slerp(const Eigen::Quaterniond& p, const Eigen::Quaterniond& q, double t);

// Whether every pair a[i], b[i] lies within 0.2° (b holds at least as many).
bool RotationsConverged(const QuaternionList& a, const QuaternionList& b);

// q, or the rotation maxAngle from ref on the way to q when q is further.
Eigen::Quaterniond ClampRotationAngle(const Eigen::Quaterniond& q, const Eigen::Quaterniond& ref, double maxAngle);

// The rotation vector angle·axis, moved by whole turns nearest to ref.
Eigen::Vector3d NearestRotationVector(const Eigen::Vector3d& ref, double angle, const Eigen::Vector3d& axis);

// q turned about its own x axis so that another axis becomes horizontal.
Eigen::Quaterniond LevelRoll(const Eigen::Quaterniond& q, double minUpDot, double maxAxisTilt);

// The quaternion that best represents an accumulation Σ q·qᵀ.
Eigen::Quaterniond DominantQuaternion(const Eigen::Matrix4d& m);

// Mean accelerometer of the samples around index, each turned into the frame
// of that sample by the integrated rates; false when index is past the end.
bool CompensatedAccelMean(const std::vector<ImuSample>& samples, int halfWindow, unsigned index,
                          Eigen::Vector3d& out);

// Z-X-Z Euler angles (Eigen's eulerAngles(2, 0, 2), negated); a wrap flag
// moves a negative angle up by 2π.
Eigen::Vector3d EulerAnglesZXZ(const Eigen::Matrix3d& r, bool wrap0, bool wrap1, bool wrap2);
Eigen::Vector3d QuaternionToEulerZXZ(const Eigen::Quaterniond& q);

// Three-point spherical smoothing of s[i], 1 ≤ i ≤ size − 2.
Eigen::Quaterniond SlerpSmooth3(const QuaternionList& s, size_t i);

// The rotation vector of q (not normalised first), angle in (−π, π].
Eigen::Vector3d RotationVectorFromQuaternion(const Eigen::Quaterniond& q);

// Rotation vectors that change continuously along the sequence.
void QuaternionsToRotationVectors(const QuaternionList& in, std::vector<Eigen::Vector3d>& out);

}  // namespace cvn

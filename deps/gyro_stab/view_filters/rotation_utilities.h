// Small rotation utilities of the stabiliser: rotation vectors, skew
// matrices, bases from an axis, and a levelled start orientation from one
// sample. Quaternions are Eigen's (x, y, z, w), Hamilton products.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "view_filters/imu_sample.h"

namespace cvn {

// The shortest rotation taking the direction of u onto that of v; the
// identity when either is zero.
void RotationMatrixFromTwoVectors(Eigen::Matrix3d& out, const Eigen::Vector3d& u, const Eigen::Vector3d& v);
// Rotation by |r| about r/|r|; the identity for r = 0.
void RotationVectorToMatrix(const Eigen::Vector3d& r, Eigen::Matrix3d& out);
void RotationVectorToQuaternion(const Eigen::Vector3d& r, Eigen::Quaterniond& out);
// The quaternion and its derivative by r: rows x, y, z, w, columns r's
// components.
void RotationVectorToQuaternionJacobian(const Eigen::Vector3d& r, Eigen::Quaterniond& out,
                                        Eigen::Matrix<double, 4, 3>& jacobian);
// Angle in (−π, π] times the unit axis; zero for the identity.
void QuaternionToRotationVector(const Eigen::Quaterniond& q, Eigen::Vector3d& out);
// [v]×, so that [v]× u = v × u.
void SkewMatrix(const Eigen::Vector3d& v, Eigen::Matrix3d& out);
// Rows x, y, z with z = −a, y = z × b (b nudged along x when parallel),
// x = y × z, all normalised.
void OrthonormalBasisFromAxis(const Eigen::Vector3d& a, const Eigen::Vector3d& b, Eigen::Matrix3d& out);
// The orientation levelled by the sample's accelerometer with the camera's
// −x axis along a fixed heading, times q; a zero accelerometer levels
// nothing.
void LevelOrientationFromSample(Eigen::Quaterniond& out, const ImuSample& sample, int gyroType,
                                const Eigen::Quaterniond& q, bool remapped);

}  // namespace cvn

// Rotation helpers of the gyro stabiliser core (quaternions x, y, z, w); the
// look-at basis, heading correction and z turn are the view filters'.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "smoothing/deque.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {

// The rotation matrix of the rotation vector v (identity for zero). This and
// RotationMatrixBetween are the view filters' rotation utilities in value form.
Eigen::Matrix3d RotationExp(const Eigen::Vector3d& v);
// Angle in [0, π] times the unit axis.
Eigen::Vector3d RotationLog(const Eigen::Matrix3d& m);
// Shortest rotation taking the direction of a onto that of b; identity when
// either is zero.
Eigen::Matrix3d RotationMatrixBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
Eigen::Quaterniond FromTwoVectors(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
// Dominant eigenvector of Σ q·qᵀ; (1, 0, 0, 0) for an empty ring.
Eigen::Quaterniond AverageOrientation(const Deque<Eigen::Quaterniond>& qs);
// Shortest-arc slerp from p toward q (linear weights when nearly equal).
Eigen::Quaterniond SlerpShortest(const Eigen::Quaterniond& p, const Eigen::Quaterniond& q, double u);
// Slerp without the sign correction, by the signed dot product.
Eigen::Quaterniond SlerpNoFlip(const Eigen::Quaterniond& p, double w, const Eigen::Quaterniond& q);
// q normalised when its squared length is positive.
Eigen::Quaterniond NormalizedOrSame(const Eigen::Quaterniond& q);

}  // namespace cvn

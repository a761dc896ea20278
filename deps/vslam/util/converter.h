#pragma once

#include <Eigen/Core>

#include "graph_optimizer/se3_quat.h"
#include "graph_optimizer/sim3.h"

namespace vslam {
namespace util {

// [R t; 0 0 0 1]
Eigen::Matrix4d to_pose_matrix(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans);
// Inverse of a rigid pose from its rotation block and translation column; the last row is ignored.
Eigen::Matrix4d invert_pose(const Eigen::Matrix4d& pose);
Eigen::Matrix4d se3_to_matrix(const graphopt::SE3Quat& se3);
graphopt::SE3Quat matrix_to_se3(const Eigen::Matrix4d& pose);
// The cross-product matrix [t]x: rows (0, -tz, ty), (tz, 0, -tx), (-ty, tx, 0).
Eigen::Matrix3d skew_symmetric(const Eigen::Vector3d& t);
// [s R t; 0 0 0 1]
Eigen::Matrix4d sim3_to_matrix(const graphopt::Sim3& sim3);

} // namespace util
} // namespace vslam

/*
 * Moves poses between Eigen 4x4 matrices and the graph optimizer's SE3 and Sim3 types.
 */
#include "vslam/util/converter.h"

namespace vslam {
namespace util {

Eigen::Matrix4d to_pose_matrix(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = rot;
    pose.block<3, 1>(0, 3) = trans;
    return pose;
}

Eigen::Matrix4d invert_pose(const Eigen::Matrix4d& pose) {
    const Eigen::Matrix3d rot_t = pose.block<3, 3>(0, 0).transpose();
    // From q = R p + t follows p = R^T q - R^T t. The transpose equals the inverse only while the
    // block is a pure rotation, so a matrix carrying a scale, as from sim3_to_matrix, does not fit
    // here.
    return to_pose_matrix(rot_t, -rot_t * pose.block<3, 1>(0, 3));
}

Eigen::Matrix3d skew_symmetric(const Eigen::Vector3d& t) {
    Eigen::Matrix3d m;
    m << 0.0, -t(2), t(1), t(2), 0.0, -t(0), -t(1), t(0), 0.0;
    return m;
}

Eigen::Matrix4d se3_to_matrix(const graphopt::SE3Quat& se3) {
    return se3.to_homogeneous_matrix();
}

graphopt::SE3Quat matrix_to_se3(const Eigen::Matrix4d& pose) {
    return graphopt::SE3Quat(Eigen::Matrix3d(pose.block<3, 3>(0, 0)), Eigen::Vector3d(pose.block<3, 1>(0, 3)));
}

Eigen::Matrix4d sim3_to_matrix(const graphopt::Sim3& sim3) {
    // The scale multiplies only the rotation block; the translation goes in unscaled.
    return to_pose_matrix(sim3.scale() * sim3.rotation().toRotationMatrix(), sim3.translation());
}

} // namespace util
} // namespace vslam

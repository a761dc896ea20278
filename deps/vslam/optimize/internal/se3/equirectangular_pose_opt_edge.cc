/*
 * Pose-only edge for panoramas: the world point is moved into the camera frame by the pose vertex,
 * then projected using the image size. The error and its Jacobian start from the same camera-frame
 * point.
 */
#include "vslam/optimize/internal/se3/equirectangular_pose_opt_edge.h"

#include "vslam/optimize/internal/se3/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

Eigen::Vector3d equirectangular_pose_opt_edge::point_in_camera() const {
    return shot_vertex_of(*this, 0).estimate().map(pos_w_);
}

void equirectangular_pose_opt_edge::computeError() {
    const Eigen::Vector3d p = point_in_camera();
    error_ = measurement_ - equirectangular_project(p, cols_, rows_);
}

void equirectangular_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = point_in_camera();
    const Eigen::Matrix<double, 2, 3> j_p = equirectangular_jacobian(p, cols_, rows_);
    // Chain rule, projection by point times point by pose; the minus is there because the
    // projection is subtracted in the error.
    jacobianOplusXi_ = -j_p * point_pose_jacobian(p);
}

bool equirectangular_pose_opt_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool equirectangular_pose_opt_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

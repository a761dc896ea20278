/*
 * Pose-only pinhole edge: the pose vertex brings a fixed world point into the camera frame, where
 * it is projected and compared with the keypoint.
 */
#include "vslam/optimize/internal/se3/mono_rectilinear_pose_opt_edge.h"

#include "vslam/optimize/internal/se3/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

Eigen::Vector3d mono_perspective_pose_opt_edge::point_in_camera() const {
    return shot_vertex_of(*this, 0).estimate().map(pos_w_);
}

bool mono_perspective_pose_opt_edge::depth_is_positive() const {
    // Strict, so a point in the camera plane, at depth 0, counts as not in front.
    return point_in_camera()(2) > 0.0;
}

void mono_perspective_pose_opt_edge::computeError() {
    const Eigen::Vector3d p = point_in_camera();
    error_ = measurement_ - pinhole_project(p, fx_, fy_, cx_, cy_);
}

void mono_perspective_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = point_in_camera();
    const Eigen::Matrix<double, 2, 3> j_p = pinhole_jacobian(p, fx_, fy_);
    // Must keep the sign of computeError(): the projection enters negatively, so its derivative
    // does too.
    jacobianOplusXi_ = -j_p * point_pose_jacobian(p);
}

bool mono_perspective_pose_opt_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool mono_perspective_pose_opt_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

/*
 * Ties a single pose vertex to a fixed world point seen by a stereo pinhole camera. Both the error
 * and its Jacobian start from point_in_camera(), so they belong to the same pose estimate.
 */
#include "vslam/optimize/internal/se3/stereo_rectilinear_pose_opt_edge.h"

#include "vslam/optimize/internal/se3/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

Eigen::Vector3d stereo_perspective_pose_opt_edge::point_in_camera() const {
    return shot_vertex_of(*this, 0).estimate().map(pos_w_);
}

bool stereo_perspective_pose_opt_edge::depth_is_positive() const {
    return point_in_camera()(2) > 0.0;
}

void stereo_perspective_pose_opt_edge::computeError() {
    const Eigen::Vector3d p = point_in_camera();
    const Eigen::Vector2d uv = pinhole_project(p, fx_, fy_, cx_, cy_);
    // The right-image x is the left one minus the disparity: focal_x_baseline_ = 40 at depth 4
    // gives 10 pixels.
    error_ = measurement_ - Eigen::Vector3d(uv(0), uv(1), uv(0) - focal_x_baseline_ / p(2));
}

void stereo_perspective_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = point_in_camera();
    Eigen::Matrix3d j_p;
    j_p.topRows<2>() = pinhole_jacobian(p, fx_, fy_);
    const double b_z_sq = focal_x_baseline_ / (p(2) * p(2));
    // The right x shares the left one's derivative; -b / z adds b / z^2 along depth, 40 / 16 = 2.5
    // in that example.
    j_p.row(2) = j_p.row(0) + Eigen::RowVector3d(0.0, 0.0, b_z_sq);
    // Negative because the error is measurement minus projection.
    jacobianOplusXi_ = -j_p * point_pose_jacobian(p);
}

bool stereo_perspective_pose_opt_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool stereo_perspective_pose_opt_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

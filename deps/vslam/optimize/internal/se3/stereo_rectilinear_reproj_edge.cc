/*
 * Scores a stereo observation against a landmark and a pose that may both move. Vertex 0 is the
 * landmark and vertex 1 the pose, an order that point_in_camera() and the two Jacobian blocks
 * share.
 */
#include "vslam/optimize/internal/se3/stereo_rectilinear_reproj_edge.h"

#include "vslam/optimize/internal/se3/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

Eigen::Vector3d stereo_perspective_reproj_edge::point_in_camera() const {
    const auto* point = static_cast<const landmark_vertex*>(vertex(0));
    const auto* pose = static_cast<const shot_vertex*>(vertex(1));
    // The pose takes world coordinates into the camera frame, so element 2 of the result is the
    // depth.
    return pose->estimate().map(point->estimate());
}

bool stereo_perspective_reproj_edge::depth_is_positive() const {
    return point_in_camera()(2) > 0.0;
}

void stereo_perspective_reproj_edge::computeError() {
    const Eigen::Vector3d p = point_in_camera();
    const Eigen::Vector2d uv = pinhole_project(p, fx_, fy_, cx_, cy_);
    error_ = measurement_ - Eigen::Vector3d(uv(0), uv(1), uv(0) - focal_x_baseline_ / p(2));
}

void stereo_perspective_reproj_edge::linearizeOplus() {
    const Eigen::Vector3d p = point_in_camera();
    Eigen::Matrix3d j_p;
    j_p.topRows<2>() = pinhole_jacobian(p, fx_, fy_);
    const double b_z_sq = focal_x_baseline_ / (p(2) * p(2));
    // Row 2 is the right-image x, u - b / z: the derivative of u plus b / z^2 in the depth column.
    j_p.row(2) = j_p.row(0) + Eigen::RowVector3d(0.0, 0.0, b_z_sq);
    const auto* pose = static_cast<const shot_vertex*>(vertex(1));
    // The camera-frame point is R * X + t, so its derivative with respect to the landmark is R
    // alone.
    jacobianOplusXi_ = -j_p * pose->estimate().rotation().toRotationMatrix();
    jacobianOplusXj_ = -j_p * point_pose_jacobian(p);
}

bool stereo_perspective_reproj_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool stereo_perspective_reproj_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

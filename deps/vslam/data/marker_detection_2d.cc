/*
 * Keeps one detection's corners, bearings and marker-to-camera pose, and chains that pose with a
 * given camera-to-world pose to place marker-frame points in the world.
 */
#include "vslam/data/marker_detection_2d.h"

namespace vslam {
namespace data {

marker_detection_2d::marker_detection_2d(const std::vector<cv::Point2f>& undist_corners,
                                         const camera::eigen_alloc_vector_3d& bearings,
                                         const Eigen::Matrix3d& rot_cm, const Eigen::Vector3d& trans_cm, int id,
                                         const std::shared_ptr<marker_model::base>& marker_model)
    : undist_corners_(undist_corners),
      bearings_(bearings),
      rot_cm_(rot_cm),
      trans_cm_(trans_cm),
      id_(id),
      marker_model_(marker_model) {}

camera::eigen_alloc_vector_3d marker_detection_2d::corners_in_world(
    const Eigen::Matrix4d& pose_wc, const camera::eigen_alloc_vector_3d& corners_in_marker) const {
    const Eigen::Matrix3d rot_wc = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_wc = pose_wc.block<3, 1>(0, 3);
    camera::eigen_alloc_vector_3d corners;
    corners.reserve(corners_in_marker.size());
    for (const auto& p : corners_in_marker) {
        // Marker to camera comes first, then camera to world: with identity rotations, trans_cm_
        // (0, 0, 2) and trans_wc (1, 0, 0), the corner (0.5, 0, 0) lands at (1.5, 0, 2). Output
        // order follows input order.
        corners.push_back(rot_wc * (rot_cm_ * p + trans_cm_) + trans_wc);
    }
    return corners;
}

} // namespace data
} // namespace vslam

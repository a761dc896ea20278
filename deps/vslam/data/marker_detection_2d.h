#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace marker_model {
class base;
}
namespace data {

// One fiducial marker found in one image, with its pose relative to the camera.
class marker_detection_2d {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    marker_detection_2d(const std::vector<cv::Point2f>& undist_corners, const camera::eigen_alloc_vector_3d& bearings,
                        const Eigen::Matrix3d& rot_cm, const Eigen::Vector3d& trans_cm, int id,
                        const std::shared_ptr<marker_model::base>& marker_model);

    // The marker-frame corners mapped into world coordinates through the camera-to-world pose.
    camera::eigen_alloc_vector_3d corners_in_world(const Eigen::Matrix4d& pose_wc,
                                                   const camera::eigen_alloc_vector_3d& corners_in_marker) const;

    std::vector<cv::Point2f> undist_corners_;
    camera::eigen_alloc_vector_3d bearings_;
    Eigen::Matrix3d rot_cm_;
    Eigen::Vector3d trans_cm_;
    int id_;
    std::shared_ptr<marker_model::base> marker_model_;
};

} // namespace data
} // namespace vslam

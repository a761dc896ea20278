#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

namespace vslam {
namespace solve {

// Centres the points and scales each axis by its mean absolute deviation. False (outputs
// unusable) when a deviation is zero or not finite: the points do not span both axes.
bool normalize_keypoints(const std::vector<cv::KeyPoint>& keypts, std::vector<cv::Point2f>& normalized_pts,
                         Eigen::Matrix3d& transform);

} // namespace solve
} // namespace vslam

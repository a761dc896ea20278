#pragma once

#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "vslam/camera/base.h"
#include "vslam/data/frame_keypoints.h"

namespace vslam {
namespace data {

using cell_grid = std::vector<std::vector<std::vector<unsigned int>>>;

// Whether every keypoint has finite coordinates: what a stored map must hold before its keypoints
// are binned or projected. A finite keypoint outside the image bounds is a keypoint all the same
// (a wide lens sees beyond them); it is in no cell.
bool keypoints_are_finite(const std::vector<cv::KeyPoint>& undist_keypts);

// Bins the undistorted keypoints into the camera's grid; keypoints outside the bounds stay out.
void assign_keypoints_to_cells(const camera::base* camera, const std::vector<cv::KeyPoint>& undist_keypts,
                               cell_grid& keypt_indices_in_cells);

// Indices of the keypoints strictly within margin of (ref_x, ref_y) on both axes, optionally
// restricted to a band of pyramid levels (min_level > 0 or max_level >= 0 switches it on).
std::vector<unsigned int> find_keypoints_in_area(const camera::base* camera, const frame_keypoints& keypts,
                                                 float ref_x, float ref_y, float margin, int min_level,
                                                 int max_level);

// World position of a keypoint with a measured depth; zero without a positive depth.
Eigen::Vector3d unproject_with_depth(const camera::base* camera, const Eigen::Matrix3d& rot_wc,
                                     const Eigen::Vector3d& trans_wc, const frame_keypoints& keypts,
                                     unsigned int idx);

nlohmann::json keypoints_to_json(const std::vector<cv::KeyPoint>& keypts);
std::vector<cv::KeyPoint> keypoints_from_json(const nlohmann::json& json_keypts);
nlohmann::json descriptors_to_json(const cv::Mat& descriptors);
cv::Mat descriptors_from_json(const nlohmann::json& json_descriptors);
nlohmann::json rotation_to_json(const Eigen::Matrix3d& rot);
// Raises std::invalid_argument for an array of fewer than four numbers.
Eigen::Matrix3d rotation_from_json(const nlohmann::json& json_rot);
nlohmann::json translation_to_json(const Eigen::Vector3d& trans);
// Raises std::invalid_argument for an array of fewer than three numbers.
Eigen::Vector3d translation_from_json(const nlohmann::json& json_trans);

} // namespace data
} // namespace vslam

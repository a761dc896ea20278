#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace vslam {
namespace module {

// The frame-to-frame tracker's two debug pictures. Grey pictures are drawn on in colour; a
// keypoint index that lies outside its list is not drawn.

// The previous and current pictures stacked (one above the other, or side by side), each match a
// dot on both keypoints joined by a line. Empty when the pictures cannot be stacked that way.
cv::Mat draw_area_matches(const cv::Mat& prev_image, const cv::Mat& cur_image,
                          const std::vector<cv::KeyPoint>& prev_keypts, const std::vector<cv::KeyPoint>& cur_keypts,
                          const std::vector<std::pair<int, int>>& matched_pairs, bool vertical);

// The current picture with the current keypoint of every pair: green where the mask marks it an
// inlier, blue otherwise, and the counts written in the corner.
cv::Mat draw_ransac_inliers(const cv::Mat& cur_image, const std::vector<cv::KeyPoint>& cur_keypts,
                            const std::vector<std::pair<int, int>>& matched_pairs,
                            const std::vector<std::uint8_t>& inlier_mask);

} // namespace module
} // namespace vslam

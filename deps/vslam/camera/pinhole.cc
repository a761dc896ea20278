/*
 * Supplies the two helpers that turn an image size into corner keypoints and the corners, once
 * undistorted, into image bounds.
 */
#include "vslam/camera/pinhole.h"

namespace vslam {
namespace camera {

std::vector<cv::KeyPoint> image_corner_keypoints(unsigned int cols, unsigned int rows) {
    const auto c = static_cast<float>(cols);
    const auto r = static_cast<float>(rows);
    return {cv::KeyPoint(0.0f, 0.0f, 1.0f), cv::KeyPoint(c, 0.0f, 1.0f), cv::KeyPoint(0.0f, r, 1.0f),
            cv::KeyPoint(c, r, 1.0f)};
}

image_bounds bounds_from_corners(const std::vector<cv::KeyPoint>& k) {
    // Each bound takes the outer of the two corners on its edge: left corners at x = -5 and x = -7
    // give min_x = -7.
    const float min_x = k[0].pt.x > k[2].pt.x ? k[2].pt.x : k[0].pt.x;
    const float max_x = k[3].pt.x > k[1].pt.x ? k[3].pt.x : k[1].pt.x;
    const float min_y = k[0].pt.y > k[1].pt.y ? k[1].pt.y : k[0].pt.y;
    const float max_y = k[3].pt.y > k[2].pt.y ? k[3].pt.y : k[2].pt.y;
    return {min_x, max_x, min_y, max_y};
}

} // namespace camera
} // namespace vslam

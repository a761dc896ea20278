/*
 * Shifts keypoints to zero mean, divides each axis by its mean absolute deviation, and builds the
 * matrix that does the same to homogeneous pixels.
 */
#include "vslam/solve/common.h"

#include <cmath>

namespace vslam {
namespace solve {

bool normalize_keypoints(const std::vector<cv::KeyPoint>& keypts, std::vector<cv::Point2f>& normalized_pts,
                         Eigen::Matrix3d& transform) {
    const auto n = static_cast<float>(keypts.size());
    float mean_x = 0.0f;
    float mean_y = 0.0f;
    for (const auto& k : keypts) {
        mean_x += k.pt.x;
        mean_y += k.pt.y;
    }
    mean_x /= n;
    mean_y /= n;
    normalized_pts.resize(keypts.size());
    float dev_x = 0.0f;
    float dev_y = 0.0f;
    for (std::size_t i = 0; i < keypts.size(); ++i) {
        normalized_pts[i].x = keypts[i].pt.x - mean_x;
        normalized_pts[i].y = keypts[i].pt.y - mean_y;
        dev_x += std::abs(normalized_pts[i].x);
        dev_y += std::abs(normalized_pts[i].y);
    }
    dev_x /= n;
    dev_y /= n;
    // The negated comparisons also catch NaN: an empty input divides 0 by 0 above and leaves here
    // with false.
    if (!(dev_x > 0.0f) || !(dev_y > 0.0f) || !std::isfinite(dev_x) || !std::isfinite(dev_y)) {
        return false;
    }
    for (auto& pt : normalized_pts) {
        pt.x /= dev_x;
        pt.y /= dev_y;
    }
    const double dx = dev_x, dy = dev_y;
    // With mean 100 and deviation 50, x = 150 maps to 150 / 50 - 100 / 50 = 1.
    transform << 1.0 / dx, 0.0, -mean_x / dx, 0.0, 1.0 / dy, -mean_y / dy, 0.0, 0.0, 1.0;
    return true;
}

} // namespace solve
} // namespace vslam

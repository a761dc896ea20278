#pragma once

#include <opencv2/core/mat.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace util {

// Converts a 3- or 4-channel image to grey in place according to its colour order.
void convert_to_grayscale(cv::Mat& img, camera::color_order_t in_color_order);

} // namespace util
} // namespace vslam

// Views of the three planes of an I420 image held in one single-channel
// matrix of 3H/2 rows: Y (H x W), then U and V (H/2 x W/2 each).
#pragma once

#include <opencv2/core/mat.hpp>

namespace ulv {

// Plane `panel` (0 Y, 1 U, 2 V) sharing `yuv_img`'s memory; an empty matrix,
// logged, for an image that is not a continuous 8-bit I420 matrix or a panel
// outside 0..2.
cv::Mat GetPanelinYUV420p(const cv::Mat& yuv_img, int panel);

}  // namespace ulv

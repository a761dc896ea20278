// Quick 8-bit gray images of raw images without demosaicing: every 2x2 cell
// becomes one gray sample, mapped to 8 bits through the S-shaped gamma table.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

// Luma of each cell weighted by colour, into a pre-allocated CV_8UC1 output
// of half the input's size, or of the input's size (scaled back up) with `same_size`.
aError FastGoodGray(cv::InputArray input, cv::OutputArray output, int raw_type, int max_value, bool same_size);

// Mean of each cell, half size.
aError FastHalfGray(cv::InputArray input, cv::OutputArray output, int max_value);

// Mean of each cell above the black level, brightened so that the image mean
// reaches 18.42 % of the range; refuses images no brighter than black.
aError FastBrightHalfGray(const cv::Mat& input, cv::Mat& output, int max_value, int black_level);

namespace common {

aError FastGoodGrayCPU(const cv::Mat& input, cv::Mat& output, int raw_type, int max_value, bool same_size);
aError FastHalfGrayCPU(const cv::Mat& input, cv::Mat& output, int max_value);

}  // namespace common

}  // namespace ulv::isp

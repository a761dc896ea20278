// Further white-balance and levels functions: a grey-world balance of 16-bit
// BGR images measured on tiles inside a 128-pixel margin, a per-channel levels
// stretch between two percentiles, and two estimators of the raw neutral from
// 8 x 8 tiles inside the same margin.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// Balances a CV_16UC3 image in place with gains normalised to green; `white`
// is its white level. -2 for device matrices, -3 for other non-host kinds.
aError BgrGrayWorldWB(cv::InputOutputArray image, int white);

namespace internal {

aError BgrGrayWorldWBCPU(cv::Mat image, int white);

// Maps each channel of a CV_16UC3 image from its [low, high] percentile range
// onto [0, levels - 2]; values of `levels` and above take no part in the
// percentiles. Leaves the image as it is outside 0 <= low <= high <= 1 and
// 3 <= levels <= kMaxStretchLevels.
constexpr int kMaxStretchLevels = 65537;
void StretchLevels(cv::Mat& image, float low, float high, int levels);

// The neutral {colour 0, 1, colour 2} relative to green, from the tile means;
// {1, 1, 1} when no tile measures every colour.
aError RawAutoWBTileMeans(cv::Mat src, const DngImageParams& params, float (&neutral)[3]);
// The same, with the red-to-blue balance taken from the cells whose greens clip.
aError RawAutoWBClippedGreen(cv::Mat src, const DngImageParams& params, float (&neutral)[3]);

}  // namespace internal

}  // namespace ulv::isp

// Per-sample black-level operations on raw images, each position of the 2x2
// cell with its own (truncated) black level from the record. The source is a
// continuous CV_16UC1 image of even width and height with a known raw type.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// s - b, at least 0.
aError RawSubtractBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);
// s + b within [0, white level].
aError RawAddBackBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);
// Samples below the black level raised to it.
aError RawFillBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);
// How far a sample lies below (or at) its black level; 0 above it.
aError RawBlackAbsDiff(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

}  // namespace ulv::isp

// The camera neutral estimated from a raw image by a block-wise trimmed grey
// world (4 x 4 blocks, 4 x 4 tiles of the half-resolution colour image,
// near-saturated tiles ignored), and its application.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"
#include "isp/white_balance/wb_ratios.h"

namespace ulv::isp {

aError RawAutoWhiteBalancing(cv::InputArray src, const DngImageParams& params, WBRatios& neutral);

// Estimates the neutral, then subtracts the black levels, stretches to the
// white level and divides each colour by its ratio.
aError RawAutoWBApply(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

namespace internal {

aError RawAutoWhiteBalancingCPU(cv::Mat src, const DngImageParams& params, WBRatios& neutral);

}  // namespace internal

}  // namespace ulv::isp

// Raw-domain exposure: the automatic gain that brings the bright end of the
// green samples to the white level, and a given exposure gain, both applied
// through one 16-bit table per 2x2 cell position about that position's black level.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// `params_out` is `params_in` with its ISO scaled by the chosen gain.
aError RawAutoExposure(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params_in,
                       DngImageParams& params_out, float clip_fraction);

aError RawExposureComp(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params_in,
                       float exposure_gain);

namespace curve {

aError RawAutoExposureCPU(const cv::Mat& src, cv::Mat& dst, const DngImageParams& params_in,
                          DngImageParams& params_out, float clip_fraction);

}  // namespace curve

}  // namespace ulv::isp

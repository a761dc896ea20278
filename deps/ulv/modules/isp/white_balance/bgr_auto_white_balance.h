// Automatic white balance of 16-bit BGR images: the illuminant's red and blue
// levels relative to green from a trimmed grey world over 4 x 4 cells (8 x 8
// blocks near saturation ignored), a plain apply step, and an underwater apply
// step that eases the gain in for very dark samples and pulls over-bright
// colours towards grey at constant brightness. Views with row gaps are read
// and written row by row.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/white_balance/wb_ratios.h"

namespace ulv::isp {

aError BgrAutoWB(cv::InputArray src, cv::OutputArray dst, int max_value);
aError BgrAutoWBAnalyze(cv::InputArray src, int max_value, WBRatios& ratios);
// dst (CV_16UC3 of src's size, may be src) = channel / ratio within [0, max_value].
aError BgrAutoWBApply(cv::InputArray src, cv::OutputArray dst, int max_value, const WBRatios& ratios);
aError UnderwaterAutoWBApply(cv::InputArray src, cv::OutputArray dst, int max_value, const WBRatios& ratios);

}  // namespace ulv::isp

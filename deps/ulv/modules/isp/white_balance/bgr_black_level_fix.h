// Removes a residual black offset of the red and blue channels of a 16-bit
// BGR image, measured against green in its darkest (box-blurred) areas.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

// `gains` are the white-balance gains of red, green and blue; `fraction` the
// share of sampled pixels that counts as dark; `mask` (may be empty) limits the histogram.
aError BgrBlackLevelFix(cv::InputOutputArray image, const float* gains, float fraction, cv::InputArray mask);

// The same on a matrix header (the fix lands in the caller's pixels), with
// the blur spread over parallel strips.
aError BgrBlackLevelFixHpc(cv::Mat image, const float* gains, float fraction, cv::Mat mask);

namespace internal {

// One box blur of the whole image (BORDER_REFLECT_101), computed in up to
// six horizontal strips whose seams are blurred again apart.
aError StripBoxBlur(const cv::Mat& src, cv::Mat& dst, cv::Size ksize, int strips);

}  // namespace internal

}  // namespace ulv::isp

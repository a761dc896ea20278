// The first development stage of a raw image: black subtraction, white
// balance and lens-shading correction in one pass over the 2x2 cells, with
// an optional restore of the black level.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

struct RawProcessFlags {
  bool white_balance = false;  // divide each colour by its neutral relative to green
  bool remove_black = false;   // leave the output black-subtracted
  bool vignette = false;       // apply the gain map, when there is one
};

aError RawProcessWithDngParams(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params,
                               cv::OutputArray luma_gain_map, RawProcessFlags flags);

// `luma_gain_map` (when wanted) receives, per map cell, the square root of the
// common gain divided out of the four planes.
aError RawProcess(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&neutral)[3],
                  std::array<float, 4> black_level, const cv::Mat& gain_map, cv::OutputArray luma_gain_map,
                  RawProcessFlags flags);

namespace internal {

aError RawProcessCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&neutral)[3],
                     std::array<float, 4> black_level, const cv::Mat& gain_map, cv::Mat& luma_gain_map,
                     RawProcessFlags flags);

}  // namespace internal

}  // namespace ulv::isp

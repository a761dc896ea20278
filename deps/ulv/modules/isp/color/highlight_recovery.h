// Highlight recovery of demosaiced 16-bit B, G, R images: a pixel whose blue
// or red channel exceeds the clip level keeps its brightness (the sum of its
// channels) and takes a colour scaled down towards the one the clipped pixel
// would have, so that blown highlights lose the tint of one clipped channel.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

aError HighlightRecovery(cv::InputArray src, cv::OutputArray dst, uint16_t clip_level);

namespace color {

aError HighlightRecoveryCPU(const cv::Mat& src, cv::Mat& dst, uint16_t clip_level);
cv::Vec3w RecoverHighlightPixel(const cv::Vec3w& pixel, uint16_t clip_level);

}  // namespace color

}  // namespace ulv::isp

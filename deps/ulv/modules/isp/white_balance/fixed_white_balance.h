// Fixed white balance: forward and inverse balancing of raw images (host and
// CUDA), balancing of 16-bit BGR images, a plain per-channel division, and an
// in-place grey-world balance of a raw image. The neutral holds the level of
// each colour (R, G, B) that the balance divides out, relative to green.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// Black-subtracts, stretches to the white level and divides by the neutral.
aError RawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&black_level)[4],
                         float white_level, const float (&neutral)[3]);
aError RawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

// Undoes the balance: multiplies by the neutral and restores the black level.
aError InvRawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&black_level)[4],
                            float white_level, const float (&neutral)[3]);
aError InvRawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

// `black_level` by channel (B, G, R).
aError BgrWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const float (&black_level)[3], float white_level,
                         const float (&neutral)[3]);
// Channel black levels from the record's cell positions (all 0 for raw type 8).
aError BgrWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

// Grey-world balance of the red and blue samples of a raw image, in place.
void whiteBalance(cv::Mat& raw, int black_level, int max_value, int raw_type);

namespace internal {

aError RawWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&black_level)[4],
                            float white_level, const float (&neutral)[3]);
aError InvRawWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&black_level)[4],
                               float white_level, const float (&neutral)[3]);
// The device path of both directions; `dst` must be allocated by the caller.
aError RawWhiteBalancingCUDA(cv::cuda::GpuMat src, cv::cuda::GpuMat dst, int raw_type,
                             const float (&black_level)[4], float white_level, const float (&neutral)[3],
                             bool inverse);
aError BgrWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, const float (&black_level)[3], float white_level,
                            const float (&neutral)[3]);

// Channel 0 divided by neutral[2], 1 by neutral[1], 2 by neutral[0], on
// caller-allocated CV_16UC3 images.
aError WhiteBalancing16U(cv::InputArray src, cv::OutputArray dst, uint16_t max_value, const float (&neutral)[3]);
aError WhiteBalancing16UCPU(const cv::Mat& src, cv::Mat& dst, uint16_t max_value, const float (&neutral)[3]);

}  // namespace internal

}  // namespace ulv::isp

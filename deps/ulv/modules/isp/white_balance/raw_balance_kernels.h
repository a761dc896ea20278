// The CUDA launch of the raw white balance; builds without the CUDA toolkit
// answer that no device exists.
#pragma once

#include <string>

#include <opencv2/core/cuda_types.hpp>

#include "isp/white_balance/raw_balance_math.h"

namespace ulv::isp::internal {

// Runs kernel_WhiteBalance (or kernel_InvWhiteBalance) on the default stream
// and waits for the device; false with the CUDA error text when that fails.
bool LaunchRawBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst, uint32_t filters,
                      float black, float white, const float (&neutral)[3], bool inverse, std::string* error);

}  // namespace ulv::isp::internal

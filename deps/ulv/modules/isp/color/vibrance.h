// In-place colour adjustments of 8-bit B, G, R images: vibrance (a selective
// saturation boost that favours low-saturation, mid-brightness pixels) and
// suppression of the purple fringe next to blue highlights.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

// `amount` nominally -100 ... 100; a negative amount changes nothing.
aError Saturation(cv::Mat& image, int amount);

// Pulls blue and red of purple-tinted pixels near blue highlights back towards
// green; `image` shares its pixels with the caller's.
aError BgrPurpleFringeFix(const cv::Mat& image);

}  // namespace ulv::isp

// A logo picture (BGR, gray or BGRA) as three BGR channels and its alpha;
// false, with the unsupported-channels record, for any other channel count.
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

bool logoToBgr(cv::InputArray logo, cv::Mat& bgr, cv::Mat* alpha);

}  // namespace cvn::stitcher

// OpenCV's dense inverse search raises on frames it has no pyramid level for
// (sides below 12 pixels) and reads outside levels lower or narrower than a
// patch; the interpolator answers such frames with no flow.
#pragma once

#include <opencv2/core/mat.hpp>

namespace ulv::frame_flow {

// The flow from a to b, or an empty `flow` (logged) when OpenCV refuses them.
void DisFlow(const cv::Mat& a, const cv::Mat& b, int preset, cv::Mat& flow);

}  // namespace ulv::frame_flow

// Thins validity masks: a pixel stays valid only when at least `fraction` of
// the window of side `window` starting at it (edge-replicated at the bottom
// and right) is valid.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv::flow {

void thinMasks(std::vector<cv::Mat>& masks, int window, float fraction);

}  // namespace ulv::flow

// The optional inputs of a dense flow call, kept only when they fit the frame.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv::flow {

// Both 8-bit one-channel masks of the frame's size, or none.
std::vector<cv::Mat> acceptedMaskPair(cv::InputArrayOfArrays masks, cv::Size frame);

// An 8-bit one-channel weight image of the frame's size, or an empty one.
cv::Mat acceptedWeights(cv::InputArray weights, cv::Size frame);

}  // namespace ulv::flow

/*
 * Filters the optional masks and weights: only 8-bit single-channel images of the frame's size
 * pass, and anything else yields an empty result.
 */
#include "dis_flow/flow_inputs.h"

namespace ulv::flow {

std::vector<cv::Mat> acceptedMaskPair(cv::InputArrayOfArrays masks, cv::Size frame) {
  std::vector<cv::Mat> pair;
  if (masks.kind() != cv::_InputArray::STD_VECTOR_MAT || masks.total() != 2) return pair;
  for (int k = 0; k < 2; ++k) {
    cv::Mat m = masks.getMat(k);
    if (m.type() == CV_8UC1 && m.size() == frame) pair.push_back(m);
  }
  // One usable mask alone counts as none.
  if (pair.size() != 2) pair.clear();
  return pair;
}

cv::Mat acceptedWeights(cv::InputArray weights, cv::Size frame) {
  if (weights.kind() != cv::_InputArray::MAT) return cv::Mat();
  cv::Mat m = weights.getMat();
  return m.type() == CV_8UC1 && m.size() == frame ? m : cv::Mat();
}

}  // namespace ulv::flow

// What the dense flow engines need of the settings their owners write
// unchecked, and the bound on what one call may allocate.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ulv::flow {

// The bordered second image is the largest level buffer: 8K x 8K pixels.
constexpr int64_t kMaxBorderedPixels = int64_t{1} << 26;

inline int64_t borderedPixels(cv::Size size, int border) {
  return (static_cast<int64_t>(size.width) + 2 * static_cast<int64_t>(border)) *
         (static_cast<int64_t>(size.height) + 2 * static_cast<int64_t>(border));
}

// Patches along a side of a level; none when the side is shorter than one
// (the division alone would round a negative remainder up to one patch).
inline int gridCells(int side, int patch, int stride) {
  return side >= patch ? (side - patch) / stride + 1 : 0;
}

// The refinement's three weights enter square roots and divisions.
inline bool validRefinementWeights(float alpha, float delta, float gamma) {
  for (float w : {alpha, delta, gamma})
    if (!std::isfinite(w) || w < 0.0f) return false;
  return true;
}

// OpenCV's median of a float plane takes apertures 3 and 5 only; 1 or less
// switches the filter off.
inline bool validMedianAperture(int size) { return size <= 1 || size == 3 || size == 5; }

// Whether a finest-level flow, once scaled by 2^finest, is all numbers.
inline bool finiteFlow(const cv::Mat& flow, int finest) {
  const double bound = static_cast<double>(FLT_MAX) / static_cast<double>(1 << finest);
  return cv::checkRange(flow, true, nullptr, -bound, bound);
}

}  // namespace ulv::flow

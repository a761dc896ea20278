// Per-patch sums of the structure tensor (Ix², Iy², IxIy, Ix, Iy and optionally
// a weight map) on a patch grid, by running box sums in two passes.
#pragma once

#include <opencv2/core.hpp>

namespace ulv::flow {

struct PatchSums {
  cv::Mat xx, yy, xy, x, y;  // hs x ws float
  cv::Mat w;                 // weight sums, only when a weight map is given
};

// Ix, Iy: 16-bit signed gradients of one level; weight: float map or empty.
void precomputeStructureTensor(const cv::Mat& Ix, const cv::Mat& Iy, const cv::Mat& weight,
                               int patch, int stride, PatchSums& sums);

}  // namespace ulv::flow

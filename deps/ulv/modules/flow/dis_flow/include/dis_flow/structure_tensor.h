// Per-patch sums of the structure tensor (Ix², Iy², IxIy, Ix, Iy and optionally
// a weight map) on a patch grid, by running box sums in two passes.
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace ulv::flow {

struct PatchSums {
  cv::Mat xx, yy, xy, x, y;  // hs x ws float
  cv::Mat w;                 // weight sums, only when a weight map is given
  // What the sums and the horizontal pass lie in (xx, yy, xy, x, y, w): sized
  // once for the finest level by reservePatchSums, coarser levels use their
  // first cells; without a reservation each pass sizes them to its level.
  std::array<cv::Mat, 6> grids, rowPasses;
};

// A rows x cols float array over the first cells of storage, which is
// (re)created only when it holds fewer.
cv::Mat floatGridView(cv::Mat& storage, int rows, int cols);

// Storage for the five sums of every level of a rows x cols finest level:
// (rows / stride) x (cols / stride) cells each, and rows x (cols / stride)
// for each horizontal pass.
void reservePatchSums(PatchSums& sums, int rows, int cols, int stride);

// Ix, Iy: 16-bit signed gradients of one level; weight: float map or empty.
void precomputeStructureTensor(const cv::Mat& Ix, const cv::Mat& Iy, const cv::Mat& weight,
                               int patch, int stride, PatchSums& sums);

}  // namespace ulv::flow

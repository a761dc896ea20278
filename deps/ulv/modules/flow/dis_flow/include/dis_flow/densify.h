// Densification of a sparse patch flow: each pixel takes the robustly weighted
// mean of the vectors of every patch that covers it.
#pragma once

#include <opencv2/core.hpp>

namespace ulv::flow {

struct DensifyInput {
  const cv::Mat& I0;         // level images without border, 8-bit
  const cv::Mat& I1;
  const cv::Mat& Sx;         // hs x ws sparse flow
  const cv::Mat& Sy;
  const cv::Mat& pixelMask;  // optional 8-bit: pixels where it is 0 are left alone
  int patch;
  int stride;
};

// Writes rows [rowBegin, rowEnd) of Ux, Uy.
void densifyRows(const DensifyInput& in, int rowBegin, int rowEnd, cv::Mat& Ux, cv::Mat& Uy);

// The same weighted means over the whole level, from a table that first holds,
// for every patch and every pixel the patch is counted for, the second image
// sampled at that pixel moved by the patch's vector.
void densifyPrecomputed(const DensifyInput& in, cv::Mat& Ux, cv::Mat& Uy);

}  // namespace ulv::flow

// Phase planes of an 8-bit image: with periods a (columns) and b (rows),
// plane i + j * a holds every pixel whose column leaves remainder i by a and
// whose row leaves remainder j by b. Merging writes a plane sample back only
// where it differs from the image by more than a threshold.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

// -10 for an empty or non-8-bit input, a period below 1 or above the image's
// side, or a non-continuous input.
aError SplitPhasePlanes(const cv::Mat& input, int a, int b, std::vector<cv::Mat>& planes);

// -10 for an empty or non-8-bit output, a period below 1 or above the
// output's side, a non-continuous
// output, fewer than a x b planes, or planes of another size or type than the
// first, or larger than the output holds.
aError MergePhasePlanes(cv::Mat& output, int a, int b, const std::vector<cv::Mat>& planes, int threshold);

}  // namespace ulv::isp

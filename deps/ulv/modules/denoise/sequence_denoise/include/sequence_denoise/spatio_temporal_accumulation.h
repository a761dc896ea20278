// Weighted sums over space and time: a 3 x 3 block of the reference luma and
// a five-point cross of each neighbour luma, each sample weighed by the table
// entry of its difference from the reference pixel.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv {

// Overwrites `sum` and `weight` (float, luma size) with the reference's own block.
void SumImageAndWeightByRefImage(const cv::Mat& ref, cv::Mat& sum, cv::Mat& weight,
                                 std::vector<float> table);
// Adds the neighbour's five-point cross at every pixel.
void SumImageAndWeight(const cv::Mat& ref, const cv::Mat& neighbour, cv::Mat& sum, cv::Mat& weight,
                       const std::vector<float>& table);
// sum / weight, rounded to nearest and saturated to 8 bits.
void NormalizeImageByWeight(const cv::Mat& sum, const cv::Mat& weight, cv::Mat& output);

}  // namespace ulv

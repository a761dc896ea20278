// What the blenders demand of the matrices and lens values they are handed
// before they keep them: the kernels read a rotation as nine packed floats
// and maps as packed float pairs, and turn every value into an index.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

// A non-empty matrix of this type whose every value is finite.
bool isFiniteMat(const cv::Mat& m, int type);
// A 3 x 3 CV_32FC1 matrix of finite values that is not singular.
bool isStitchRotation(const cv::Mat& m);
// Whether the input can be read as a host matrix without throwing.
bool isHostMatrix(cv::InputArray in);
// Every value finite and greater than zero.
bool allPositive(const std::vector<float>& values);
bool allFinite(const std::vector<float>& values);

}  // namespace cvn::stitcher

// Laplacian pyramids, and the smoothing of a plane band by band through one.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv {

// `levels` entries: the band-pass differences of each level, then the coarsest
// level; an 8-bit image is scaled to 0..1 floats first.
void BuildLaplacianPyramid(const cv::Mat& image, int levels, std::vector<cv::Mat>& pyramid);
// The 8-bit image the pyramid was built from (the sum of its levels times
// 255, rounded and saturated), with the pyramid's channel count.
void CollapseLaplacianPyramid(const std::vector<cv::Mat>& pyramid, cv::Mat& output);
// Blurs band i with a 3 x 3 Gaussian of sigma / (i + 1) and collapses the
// result back into the 8-bit plane.
void SmoothPlaneByPyramid(cv::Mat& plane, int levels, float sigma);

}  // namespace ulv

// Integral images of the stitcher's template matcher: the window sums of a
// search image come from 32-bit integer integrals, which the image library's
// own routine does not offer for the squared sum.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace cvn {

// sum(X, Y) and sqsum(X, Y) over src(x, y) with x < X, y < Y; row 0 and
// column 0 are zero. sdepth <= 0: CV_32S for 8-bit sources, CV_64F otherwise;
// sqdepth <= 0: CV_32S. Unsupported depth combinations raise cv::Exception
// (code -210).
void myIntegral(cv::InputArray src, cv::OutputArray sum, cv::OutputArray sqsum, int sdepth = -1,
                int sqdepth = -1);

void myIntegral(int depth, int sdepth, int sqdepth, const uchar* src, size_t srcstep, uchar* sum,
                size_t sumstep, uchar* sqsum, size_t sqsumstep, int width, int height, int cn);

}  // namespace cvn

// Template-space grids filled row by row: the unit ray (CV_32FC3) or the
// (colatitude, longitude) pair (CV_32FC2) of every pixel; row r at
// colatitude r pi / (rows - 1), column c at longitude 2 pi - c 2 pi / cols.
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void calcSphereMap(cv::Mat& map);
void calcAngleMap(cv::Mat& map);

}  // namespace cvn::stitcher

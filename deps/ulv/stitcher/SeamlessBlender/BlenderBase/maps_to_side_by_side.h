// Moves the x coordinates of a two-lens map (lens 0's rows above lens 1's,
// each x normalised to its own lens image) into a side-by-side image holding
// lens 0 on the left and lens 1 on the right. Elements without data (both
// coordinates not positive) are left alone; a map that is not CV_32FC2 is not
// touched.
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void mapsToSideBySide(cv::Mat& map);

}  // namespace cvn::stitcher

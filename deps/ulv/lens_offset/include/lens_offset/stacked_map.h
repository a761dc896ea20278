// The layout change between the two ways a two-lens map addresses its
// source: stacked (one band of rows per lens, each in its own lens image)
// and side by side (one image holding the left lens, then the right).
#pragma once

#include <opencv2/core.hpp>

namespace cvn {

// A CV_32FC2 map whose upper half of rows belongs to the left lens and lower
// half to the right (normalised x), in place, to side-by-side source
// coordinates: x becomes x/2 in the upper half and x/2 + 1/2 in the lower;
// y is kept, and cells with both coordinates at or below 0 (no source) stay
// as they are. Rows are converted in parallel; a map of another type is
// left untouched.
void StackedMapToSideBySide(cv::Mat& map);

}  // namespace cvn

// The neighbour test of block grouping: whether a block's correlation
// surface confirms a displacement predicted from the group's seed block.
#pragma once

#include <opencv2/core.hpp>

namespace cvn::dynamic_stitcher {

// surface: the block's correlation scores (CV_32FC1) over its search window;
// (column, row): the predicted position in it; h: margin and window size.
// The prediction may lie up to h outside the surface and is clamped into it;
// the score there must be at least 0.8 and the largest score of the h x h
// window around it more than 0.8, both compared in single precision, as the
// scores are stored. On success, peak is that largest score and offset its
// position less the clamped prediction.
bool confirmsDisplacement(const cv::Mat& surface, int column, int row, int h, float& peak,
                          cv::Point& offset);

}  // namespace cvn::dynamic_stitcher

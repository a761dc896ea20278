// A warp grid spread over the whole output frame by bilinear interpolation,
// corner-aligned: the grid's first and last rows and columns land on the
// map's first and last rows and columns.
#pragma once

#include <opencv2/core.hpp>

namespace vstab_fisheye {

// grid and map are two-channel float matrices; map is made rows x cols. A
// map of the grid's own size is the grid. A grid of no nodes or of another
// type, or a map size below one, leaves the map empty.
void UpsampleWarpGrid(const cv::Mat& grid, cv::Mat& map, int rows, int cols);

}  // namespace vstab_fisheye

/*
 * Enlarges a coarse grid of coordinates to a per-pixel map. The horizontal nodes and weights are
 * worked out once, then the rows are filled in parallel, each blending the two grid rows around
 * it.
 */
#include "vstab_fisheye/warp_grid_upsample.h"

#include <algorithm>
#include <vector>

namespace vstab_fisheye {

void UpsampleWarpGrid(const cv::Mat& grid, cv::Mat& map, int rows, int cols) {
  if (grid.empty() || grid.type() != CV_32FC2 || rows < 1 || cols < 1) {
    map.release();
    return;
  }
  const int r = grid.rows, c = grid.cols;
  if (r == rows && c == cols) {
    // A cv::Mat assignment shares the pixels, so a later write to the grid shows in the map too.
    map = grid;
    return;
  }
  map.create(rows, cols, CV_32FC2);
  // The columns' source nodes and weights, once for every row.
  std::vector<int> x0(cols), x1(cols);
  std::vector<float> fx(cols);
  // Four nodes over seven columns give a step of 3 / 6 = 0.5: column 3 lies at 1.5, halfway
  // between nodes 1 and 2, and column 6 at node 3, where x1 is clamped to stay inside the grid. A
  // single column takes step 0, avoiding a division by zero.
  const float sx = cols > 1 ? static_cast<float>(c - 1) / static_cast<float>(cols - 1) : 0.0f;
  for (int j = 0; j < cols; ++j) {
    const float x = sx * static_cast<float>(j);
    x0[j] = static_cast<int>(x);
    x1[j] = std::min(x0[j] + 1, c - 1);
    fx[j] = x - static_cast<float>(x0[j]);
  }
  const float sy = rows > 1 ? static_cast<float>(r - 1) / static_cast<float>(rows - 1) : 0.0f;
  // Each task writes only its own rows and merely reads the tables, so no locking is needed.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const float y = sy * static_cast<float>(i);
      const int y0 = static_cast<int>(y);
      const int y1 = std::min(y0 + 1, r - 1);
      const float fy = y - static_cast<float>(y0);
      const cv::Vec2f* top = grid.ptr<cv::Vec2f>(y0);
      const cv::Vec2f* bottom = grid.ptr<cv::Vec2f>(y1);
      cv::Vec2f* out = map.ptr<cv::Vec2f>(i);
      for (int j = 0; j < cols; ++j) {
        const float w = fx[j];
        for (int k = 0; k < 2; ++k) {
          out[j][k] = (1 - fy) * ((1 - w) * top[x0[j]][k] + w * top[x1[j]][k]) +
                      fy * ((1 - w) * bottom[x0[j]][k] + w * bottom[x1[j]][k]);
        }
      }
    }
  });
}

}  // namespace vstab_fisheye

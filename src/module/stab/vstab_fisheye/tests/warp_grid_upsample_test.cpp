// The warp grid spread over the frame: corner-aligned, exact on the nodes,
// bilinear between them.
#include "vstab_fisheye/warp_grid_upsample.h"

#include <gtest/gtest.h>

namespace vstab_fisheye {
namespace {

TEST(UpsampleWarpGrid, IsExactOnTheNodesAndBilinearBetween) {
  // Node (r, c) holds (3c + r, 10r - c): a linear field, which bilinear
  // interpolation reproduces everywhere.
  cv::Mat grid(3, 4, CV_32FC2);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) grid.at<cv::Vec2f>(r, c) = cv::Vec2f(3.0f * c + r, 10.0f * r - c);
  }
  struct Case {
    int rows, cols;
  } cases[] = {{3, 4}, {5, 7}, {21, 31}, {3, 10}};
  for (const Case& s : cases) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
    cv::Mat map;
    UpsampleWarpGrid(grid, map, s.rows, s.cols);
    ASSERT_EQ(map.size(), cv::Size(s.cols, s.rows));
    for (int i = 0; i < s.rows; ++i) {
      for (int j = 0; j < s.cols; ++j) {
        const float r = 2.0f * i / (s.rows - 1), c = 3.0f * j / (s.cols - 1);
        const cv::Vec2f v = map.at<cv::Vec2f>(i, j);
        EXPECT_NEAR(v[0], 3 * c + r, 1e-4);
        EXPECT_NEAR(v[1], 10 * r - c, 1e-4);
      }
    }
    // The corners are the grid's corners, exactly.
    EXPECT_EQ(map.at<cv::Vec2f>(0, 0), grid.at<cv::Vec2f>(0, 0));
    EXPECT_EQ(map.at<cv::Vec2f>(s.rows - 1, s.cols - 1), grid.at<cv::Vec2f>(2, 3));
  }
  cv::Mat same;
  UpsampleWarpGrid(grid, same, 3, 4);
  EXPECT_EQ(same.data, grid.data);
}

TEST(UpsampleWarpGrid, GridsAndSizesWithoutNodesLeaveNoMap) {
  const struct {
    const char* what;
    cv::Mat grid;
    int rows, cols;
  } cases[] = {
      {"an empty grid", cv::Mat(), 10, 10},
      {"a grid of bytes", cv::Mat(3, 4, CV_8UC3, cv::Scalar::all(3)), 10, 10},
      {"a map of no rows", cv::Mat(3, 4, CV_32FC2, cv::Scalar::all(3)), 0, 10},
      {"a map of negative columns", cv::Mat(3, 4, CV_32FC2, cv::Scalar::all(3)), 10, -5},
  };
  for (const auto& c : cases) {
    cv::Mat map(2, 2, CV_32FC2, cv::Scalar::all(1));
    ASSERT_NO_THROW(UpsampleWarpGrid(c.grid, map, c.rows, c.cols)) << c.what;
    EXPECT_TRUE(map.empty()) << c.what;
  }
}

}  // namespace
}  // namespace vstab_fisheye

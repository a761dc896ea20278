// Where to sample the source frame for the nodes of a grid laid over the
// output frame: rows x columns (x, y) pairs, row by row. The caller sizes it.
#pragma once

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cvn::visionstab {

class WarpGrid {
 public:
  // A negative count makes a grid of no nodes, which no map fills.
  WarpGrid(int32_t rows, int32_t cols)
      : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), nodes_(static_cast<size_t>(rows_) * cols_) {}

  int32_t Rows() const { return rows_; }
  int32_t Cols() const { return cols_; }
  cv::Point2f& At(int32_t row, int32_t col) { return nodes_[static_cast<size_t>(row) * cols_ + col]; }
  const cv::Point2f& At(int32_t row, int32_t col) const { return nodes_[static_cast<size_t>(row) * cols_ + col]; }
  // The nodes as a two-channel float matrix sharing the grid's memory.
  cv::Mat AsMat() { return cv::Mat(rows_, cols_, CV_32FC2, nodes_.data()); }

 private:
  int32_t rows_;
  int32_t cols_;
  std::vector<cv::Point2f> nodes_;
};

}  // namespace cvn::visionstab

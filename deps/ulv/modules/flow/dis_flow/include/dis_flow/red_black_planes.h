// One image split by checkerboard colour, the layout of the variational
// refinement: a pixel (r, c) is red when r + c is even, black otherwise. Each
// colour's pixels lie contiguous along a row, so that one colour can be
// updated four cells at a time while the other is only read.
#pragma once

#include <opencv2/core.hpp>

namespace ulv::flow {

// Both planes have H + 2 rows and ceil(W / 2) + 2 columns. Plane row r + 1
// holds image row r; plane column k + 1 holds the k-th pixel of that colour
// in the row, counted from the left. Row 0, row H + 1, column 0 and the
// columns after a row's last cell are border cells.
struct RedBlackPlanes {
  cv::Mat red;
  cv::Mat black;
  int redEvenLen = 0;    // red cells in an even image row
  int redOddLen = 0;     // red cells in an odd image row
  int blackEvenLen = 0;
  int blackOddLen = 0;

  // Allocates both planes for a W x H image (kept when the size matches).
  void create(cv::Size imageSize);
  void release();
  int rows() const { return red.rows - 2; }
  // Cells of `colour` (0 red, 1 black) in image row r.
  int length(int colour, int r) const {
    if (colour == 0) return (r & 1) ? redOddLen : redEvenLen;
    return (r & 1) ? blackOddLen : blackEvenLen;
  }
  cv::Mat& plane(int colour) { return colour == 0 ? red : black; }
  const cv::Mat& plane(int colour) const { return colour == 0 ? red : black; }
};

// The horizontal neighbours of cell k of `colour` in row r are the other
// colour's cells k - 1 + shift and k + shift of the same plane row.
inline int neighbourShift(int colour, int r) { return (r + colour) & 1; }

// A 32-bit float image into the pair; every border cell repeats the nearest
// image pixel.
void splitRedBlack(const cv::Mat& image, RedBlackPlanes& planes);
// The interior cells back into a 32-bit float image of the pair's size.
void mergeRedBlack(const RedBlackPlanes& planes, cv::Mat& image);
// The border cells again from the interior, as splitRedBlack sets them.
void refreshBorders(RedBlackPlanes& planes);

}  // namespace ulv::flow

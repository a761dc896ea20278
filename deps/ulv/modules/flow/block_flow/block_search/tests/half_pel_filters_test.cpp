// The half-sample filters against their per-sample formulas, on random planes
// whose pitch is wider than the plane: nothing outside width x height changes.
#include "block_search/half_pel_filters.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace ulv::block_flow {
namespace {

using Filter = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t);

// The average rounds halves up: 1 and 2 give (1 + 2 + 1) >> 1 = 2.
int bilinear(int a, int b) { return (a + b + 1) >> 1; }
int clamp255(int v) { return std::min(255, std::max(0, v)); }

// One line of a horizontal filter, straight from its definition.
using LineOracle = std::function<std::vector<int>(const std::vector<int>&)>;

// Sample x of the result lies between s[x] and s[x + 1]. The last one has no right neighbour and
// is copied, so {1, 2, 0} becomes {2, 1, 0}.
std::vector<int> bilinearLine(const std::vector<int>& s) {
  const int n = static_cast<int>(s.size());
  std::vector<int> r(n);
  for (int x = 0; x < n; ++x) r[x] = x == n - 1 ? s[x] : bilinear(s[x], s[x + 1]);
  return r;
}

// Weights -1, 9, 9, -1 over 16 apply for x from 1 to n - 4; the other samples fall back to the
// bilinear average and the last is copied. With n = 6 that makes x = 1 and 2 cubic, 0, 3 and 4
// bilinear. The sum can leave 0..255 on either side, hence the clamp after the shift.
std::vector<int> cubicLine(const std::vector<int>& s) {
  const int n = static_cast<int>(s.size());
  std::vector<int> r(n);
  for (int x = 0; x < n; ++x) {
    if (x == n - 1)
      r[x] = s[x];
    else if (x >= 1 && x <= n - 4)
      r[x] = clamp255((9 * (s[x] + s[x + 1]) - s[x - 1] - s[x + 2] + 8) >> 4);
    else
      r[x] = bilinear(s[x], s[x + 1]);
  }
  return r;
}

// Weights 1, -5, 20, 20, -5, 1 over 32 apply for x from 2 to n - 5. A line of 6 samples has no
// such x and is bilinear up to its copied last sample; a line of 7 has just x = 2.
std::vector<int> sixTapLine(const std::vector<int>& s) {
  const int n = static_cast<int>(s.size());
  std::vector<int> r(n);
  for (int x = 0; x < n; ++x) {
    if (x == n - 1)
      r[x] = s[x];
    else if (x >= 2 && x <= n - 5)
      r[x] = clamp255((s[x - 2] - 5 * s[x - 1] + 20 * s[x] + 20 * s[x + 1] - 5 * s[x + 2] +
                       s[x + 3] + 16) >>
                      5);
    else
      r[x] = bilinear(s[x], s[x + 1]);
  }
  return r;
}

// The oracle of a whole plane: lines along rows, or down columns.
cv::Mat alongLines(const cv::Mat& plane, const LineOracle& line, bool vertical) {
  // Transposing turns columns into rows, so one line function serves both directions. The output
  // takes the size of the transposed plane and is turned back on return.
  cv::Mat p = vertical ? plane.t() : plane.clone(), out(p.size(), CV_8U);
  for (int y = 0; y < p.rows; ++y) {
    std::vector<int> s(p.ptr<uint8_t>(y), p.ptr<uint8_t>(y) + p.cols);
    const std::vector<int> r = line(s);
    for (int x = 0; x < p.cols; ++x) out.at<uint8_t>(y, x) = static_cast<uint8_t>(r[x]);
  }
  return vertical ? cv::Mat(out.t()) : out;
}

// Four neighbours are averaged with a single rounding. Averaging two bilinear results would
// differ: 0, 0, 0, 1 gives (1 + 2) >> 2 = 0 here but 1 in two steps. The last row and column have
// only two samples to average, and the bottom-right corner is copied.
cv::Mat diagonalOracle(const cv::Mat& s) {
  const int w = s.cols, h = s.rows;
  cv::Mat r(s.size(), CV_8U);
  // Takes the column first, while OpenCV's own at() takes the row first.
  auto at = [&](int x, int y) { return static_cast<int>(s.at<uint8_t>(y, x)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v;
      if (y < h - 1 && x < w - 1)
        v = (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1) + 2) >> 2;
      else if (y < h - 1)
        v = bilinear(at(x, y), at(x, y + 1));
      else if (x < w - 1)
        v = bilinear(at(x, y), at(x + 1, y));
      else
        v = at(x, y);
      r.at<uint8_t>(y, x) = static_cast<uint8_t>(v);
    }
  return r;
}

// Runs a filter on `plane` inside wider buffers and checks that it wrote
// exactly the oracle into width x height and left the rest of the rows alone.
void expectFilter(Filter filter, const cv::Mat& plane, const cv::Mat& expected,
                  const std::string& what) {
  // Source and destination get different pitches, so a filter that swaps them fails. The five
  // spare source columns are 0, which shifts the result if a filter reads past the row's end.
  cv::Mat srcBuffer(plane.rows, plane.cols + 5, CV_8U, cv::Scalar(0));
  plane.copyTo(srcBuffer(cv::Rect(0, 0, plane.cols, plane.rows)));
  cv::Mat dstBuffer(plane.rows, plane.cols + 9, CV_8U, cv::Scalar(0x5A));
  filter(dstBuffer.data, srcBuffer.data, static_cast<int32_t>(dstBuffer.step),
         static_cast<int32_t>(srcBuffer.step), plane.cols, plane.rows);
  // Starts from the same fill as the destination, so the comparison also covers the nine columns
  // to the right of the plane.
  cv::Mat want(dstBuffer.size(), CV_8U, cv::Scalar(0x5A));
  expected.copyTo(want(cv::Rect(0, 0, plane.cols, plane.rows)));
  EXPECT_EQ(cv::countNonZero(dstBuffer != want), 0) << what;
}

TEST(HalfPelFilters, EveryFilterFollowsItsFormulaOnRandomPlanes) {
  struct Case {
    const char* name;
    Filter filter;
    std::function<cv::Mat(const cv::Mat&)> oracle;
  };
  const std::vector<Case> cases = {
      {"BilinearH", HalfPelBilinearH, [](const cv::Mat& p) { return alongLines(p, bilinearLine, false); }},
      {"BilinearV", HalfPelBilinearV, [](const cv::Mat& p) { return alongLines(p, bilinearLine, true); }},
      {"BilinearD", HalfPelBilinearD, diagonalOracle},
      {"CubicH", HalfPelCubicH, [](const cv::Mat& p) { return alongLines(p, cubicLine, false); }},
      {"CubicV", HalfPelCubicV, [](const cv::Mat& p) { return alongLines(p, cubicLine, true); }},
      {"SixTapH", HalfPelSixTapH, [](const cv::Mat& p) { return alongLines(p, sixTapLine, false); }},
      {"SixTapV", HalfPelSixTapV, [](const cv::Mat& p) { return alongLines(p, sixTapLine, true); }},
  };
  cv::theRNG().state = 3;
  // The smallest plane exercises the fallbacks at the line ends, and the two that are not square
  // reveal a swapped width and height.
  for (const cv::Size size : {cv::Size(6, 6), cv::Size(7, 9), cv::Size(33, 20)}) {
    cv::Mat plane(size, CV_8U);
    cv::randu(plane, 0, 256);
    for (const Case& c : cases)
      expectFilter(c.filter, plane, c.oracle(plane),
                   std::string(c.name) + " " + std::to_string(size.width) + "x" +
                       std::to_string(size.height));
  }
}

// The values of the taps where they clamp or round.
TEST(HalfPelFilters, TapsRoundUpAndClamp) {
  // Runs a horizontal filter on a single row whose pitch equals its width and returns output
  // sample x.
  auto one = [](Filter f, std::vector<uint8_t> row, int x) {
    std::vector<uint8_t> out(row.size());
    f(out.data(), row.data(), static_cast<int32_t>(row.size()), static_cast<int32_t>(row.size()),
      static_cast<int32_t>(row.size()), 1);
    return static_cast<int>(out[x]);
  };
  EXPECT_EQ(one(HalfPelBilinearH, {1, 2, 0}, 0), 2);
  // (9 x (0 + 255) - 0 - 255 + 8) >> 4 = 2048 >> 4 = 128.
  EXPECT_EQ(one(HalfPelCubicH, {0, 0, 255, 255, 0, 0}, 1), 128);
  // (20 x 255 - 5 x 255 + 255 + 16) >> 5 = 4096 >> 5 = 128.
  EXPECT_EQ(one(HalfPelSixTapH, {0, 0, 0, 255, 255, 255, 0, 0}, 2), 128);
  // Both samples of 255 fall on the -5 taps, so the sum is -2550 + 16 and clamps to 0.
  EXPECT_EQ(one(HalfPelSixTapH, {0, 255, 0, 0, 255, 0, 0, 0}, 2), 0);
  // Here the -5 taps meet zeros: (42 x 255 + 16) >> 5 = 335, which clamps to 255.
  EXPECT_EQ(one(HalfPelSixTapH, {255, 0, 255, 255, 0, 255, 0, 0}, 2), 255);
  const uint8_t square[4] = {0, 1, 2, 0};  // 2x2: rows (0, 1) and (2, 0)
  uint8_t d[4];
  HalfPelBilinearD(d, square, 2, 2, 2, 2);
  // (0 + 1 + 2 + 0 + 2) >> 2 = 1.
  EXPECT_EQ(d[0], 1);
}

}  // namespace
}  // namespace ulv::block_flow

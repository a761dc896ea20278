// The reduce-by-two filters against their per-sample formulas: the vertical
// pass computed into its own array from the source, the horizontal pass from
// that array. Destination rows are wider than 2W: the bytes past 2W stay.
#include "block_search/reduce_filters.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace ulv::block_flow {
namespace {

using Line = std::function<int(const std::vector<int>& v, int i, int count)>;

// Rounds halves up, so avg(1, 2) is 2. The line formulas below use it at the ends, where a longer
// kernel would read outside the line.
int avg(int a, int b) { return (a + b + 1) >> 1; }

// Output i of a 2n-sample line for each separable kernel.
int line1331(const std::vector<int>& v, int i, int n) {
  // With i = 0 the interior formula would read v[-1]. This test comes first, so a one-output line
  // (n = 1) is handled here too.
  if (i == 0) return avg(v[0], v[1]);
  // The last output would otherwise read v[2n], one past the 2n samples.
  if (i == n - 1) return avg(v[2 * n - 2], v[2 * n - 1]);
  // The weights 1, 3, 3, 1 sum to 8, so adding 4 before the shift rounds to nearest.
  return (v[2 * i - 1] + 3 * v[2 * i] + 3 * v[2 * i + 1] + v[2 * i + 2] + 4) >> 3;
}
// Only the first output needs an end case: for i = n - 1 the furthest sample read is v[2n - 1],
// the last one. The length is therefore unused, and the parameter stays so that the function fits
// Line.
int line121(const std::vector<int>& v, int i, int) {
  if (i == 0) return avg(v[0], v[1]);
  return (v[2 * i - 1] + 2 * v[2 * i] + v[2 * i + 1] + 2) >> 2;
}
// Interior outputs read from v[2i - 2] to v[2i + 3]. With n = 3 the single interior output, i = 1,
// uses exactly the six samples 0 to 5. The weights sum to 64.
int line64(const std::vector<int>& v, int i, int n) {
  if (i == 0) return avg(v[0], v[1]);
  if (i == n - 1) return avg(v[2 * n - 2], v[2 * n - 1]);
  return (v[2 * i - 2] + 9 * v[2 * i - 1] + 22 * v[2 * i] + 22 * v[2 * i + 1] + 9 * v[2 * i + 2] +
          v[2 * i + 3] + 32) >>
         6;
}
// Same reach and end cases as line64, but the weights sum to 32, hence the rounding term 16 and
// the shift by 5.
int line32(const std::vector<int>& v, int i, int n) {
  if (i == 0) return avg(v[0], v[1]);
  if (i == n - 1) return avg(v[2 * n - 2], v[2 * n - 1]);
  return (v[2 * i - 2] + 5 * v[2 * i - 1] + 10 * v[2 * i] + 10 * v[2 * i + 1] + 5 * v[2 * i + 2] +
          v[2 * i + 3] + 16) >>
         5;
}

// Down each of the 2W source columns, then along each destination row.
cv::Mat separableOracle(const cv::Mat& src, int w, int h, const Line& line) {
  // The column pass stores values already rounded, so the order of the passes matters. For source
  // rows (0, 2) and (1, 1), columns first gives 1 and 2, then 2; rows first would give 1 and 1,
  // then 1.
  cv::Mat between(h, 2 * w, CV_32S), out(h, w, CV_8U);
  for (int x = 0; x < 2 * w; ++x) {
    std::vector<int> column(2 * h);
    for (int y = 0; y < 2 * h; ++y) column[y] = src.at<uint8_t>(y, x);
    for (int y = 0; y < h; ++y) between.at<int>(y, x) = line(column, y, h);
  }
  for (int y = 0; y < h; ++y) {
    std::vector<int> row(between.ptr<int>(y), between.ptr<int>(y) + 2 * w);
    for (int x = 0; x < w; ++x) out.at<uint8_t>(y, x) = static_cast<uint8_t>(line(row, x, w));
  }
  return out;
}

// Sums the four samples and rounds once, unlike two averaging passes: (0, 2) over (1, 1) gives (4
// + 2) >> 2 = 1, where separate passes down and along give 2.
cv::Mat boxOracle(const cv::Mat& s, int w, int h) {
  cv::Mat out(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.at<uint8_t>(y, x) = static_cast<uint8_t>(
          (s.at<uint8_t>(2 * y, 2 * x) + s.at<uint8_t>(2 * y, 2 * x + 1) +
           s.at<uint8_t>(2 * y + 1, 2 * x) + s.at<uint8_t>(2 * y + 1, 2 * x + 1) + 2) >>
          2);
  return out;
}

using Reduce = std::function<void(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t)>;

// Runs the kernel over the row ranges given and returns the destination
// buffer; bytes past 2W must still hold the fill.
cv::Mat run(const Reduce& reduce, const cv::Mat& src, int w, int h,
            const std::vector<std::pair<int, int>>& ranges) {
  // Four guard bytes follow the 2W that a kernel may use. Only these are checked here; bytes from
  // W to 2W may hold anything, so callers compare just the first W columns.
  cv::Mat dst(h, 2 * w + 4, CV_8U, cv::Scalar(0x77));
  for (const auto& [first, end] : ranges)
    reduce(dst.data, src.data, static_cast<int32_t>(dst.step), static_cast<int32_t>(src.step), w,
           h, first, end);
  EXPECT_EQ(cv::countNonZero(dst(cv::Rect(2 * w, 0, 4, h)) != 0x77), 0) << "wrote past 2W";
  return dst;
}

TEST(ReduceFilters, EveryKernelFollowsItsFormula) {
  struct Case {
    const char* name;
    Reduce reduce;
    std::function<cv::Mat(const cv::Mat&, int, int)> oracle;
  };
  const std::vector<Case> cases = {
      {"1331", ReduceBy2Kernel1331,
       [](const cv::Mat& s, int w, int h) { return separableOracle(s, w, h, line1331); }},
      {"121", ReduceBy2Kernel121,
       [](const cv::Mat& s, int w, int h) { return separableOracle(s, w, h, line121); }},
      {"64", ReduceBy2Kernel64,
       [](const cv::Mat& s, int w, int h) { return separableOracle(s, w, h, line64); }},
      {"32", ReduceBy2Kernel32,
       [](const cv::Mat& s, int w, int h) { return separableOracle(s, w, h, line32); }},
      {"box", [](uint8_t* d, const uint8_t* s, int32_t dp, int32_t sp, int32_t w, int32_t h,
                 int32_t f, int32_t e) { ReduceBy2Box(d, s, dp, sp, w, h, f, e); },
       boxOracle},
  };
  // A fixed generator state gives randu the same pixels on each run, so a failing size can be
  // reproduced.
  cv::theRNG().state = 5;
  // Widths 1 and 2 reach only the end formulas; 5x3 and 17x12 reach the interior formulas in both
  // directions.
  for (const cv::Size size : {cv::Size(1, 2), cv::Size(2, 2), cv::Size(5, 3), cv::Size(17, 12)}) {
    const int w = size.width, h = size.height;
    cv::Mat src(2 * h + 1, 2 * w + 3, CV_8U);  // the odd last row and the extra columns go unread
    cv::randu(src, 0, 256);
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " " + std::to_string(w) + "x" +
                               std::to_string(h);
      const cv::Mat dst = run(c.reduce, src, w, h, {{0, h}});
      EXPECT_EQ(cv::countNonZero(dst(cv::Rect(0, 0, w, h)) != c.oracle(src, w, h)), 0) << what;
    }
  }
}

// The row-range kernels give the same plane in two ranges as in one; the
// ranges of the (1, 3, 3, 1) kernel change nothing.
TEST(ReduceFilters, RowRangesSplitTheWork) {
  const int w = 9, h = 8;
  cv::Mat src(2 * h, 2 * w, CV_8U);
  cv::theRNG().state = 9;
  cv::randu(src, 0, 256);
  for (const Reduce& reduce : std::vector<Reduce>{ReduceBy2Kernel121, ReduceBy2Kernel64,
                                                  ReduceBy2Kernel32}) {
    const cv::Mat whole = run(reduce, src, w, h, {{0, h}});
    // The end row is exclusive, so 0..3 and 3..8 cover the plane without overlap. Output row 3 of
    // the six-sample kernels starts at source row 4, which lies above the second range's own rows,
    // so a range must read beyond its share of the source.
    const cv::Mat split = run(reduce, src, w, h, {{0, 3}, {3, h}});
    EXPECT_EQ(cv::countNonZero(whole(cv::Rect(0, 0, w, h)) != split(cv::Rect(0, 0, w, h))), 0);
  }
  const cv::Mat whole = run(ReduceBy2Kernel1331, src, w, h, {{0, h}});
  // If the range were honoured, only row 5 would be written and the other rows would keep the 0x77
  // fill. Matching the whole plane shows that the kernel reduced all 8 rows.
  const cv::Mat ignored = run(ReduceBy2Kernel1331, src, w, h, {{5, 6}});
  EXPECT_EQ(cv::countNonZero(whole(cv::Rect(0, 0, w, h)) != ignored(cv::Rect(0, 0, w, h))), 0);
}

// Interior rows give (255 + 3 * 0 + 3 * 255 + 0 + 4) >> 3 = 1024 >> 3 = 128, and the end rows give
// avg(0, 255) = 128. The row pass then sees a constant and keeps it.
TEST(ReduceFilters, AlternatingRowsReduceToMidGrey) {
  const int w = 6, h = 5;
  cv::Mat src(2 * h, 2 * w, CV_8U);
  for (int y = 0; y < src.rows; ++y) src.row(y).setTo(y % 2 == 0 ? 0 : 255);
  const cv::Mat dst = run(ReduceBy2Kernel1331, src, w, h, {{0, h}});
  EXPECT_EQ(cv::countNonZero(dst(cv::Rect(0, 0, w, h)) != 128), 0);
}

TEST(ReduceFilters, AveragePlanesRoundsUp) {
  const cv::Mat a = (cv::Mat_<uint8_t>(2, 2) << 1, 0, 255, 10);
  const cv::Mat b = (cv::Mat_<uint8_t>(2, 2) << 2, 0, 254, 13);
  cv::Mat d(2, 2, CV_8U);
  AveragePlanes(d.data, a.data, b.data, 2, 2, 2);
  // Truncating would give 1, 0, 254 and 11 instead. The pair 255 and 254 sums to 509, so the sum
  // must not be held in eight bits.
  const cv::Mat want = (cv::Mat_<uint8_t>(2, 2) << 2, 0, 255, 12);
  EXPECT_EQ(cv::countNonZero(d != want), 0);
}

}  // namespace
}  // namespace ulv::block_flow

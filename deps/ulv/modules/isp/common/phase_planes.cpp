/*
 * Splits an interleaved 8-bit image into a x b smaller planes by column and row remainder, and
 * writes such planes back into an image. Both directions use the same plane order and address the
 * image through one base pointer and a computed row length. Each parallel iteration handles one
 * plane row, hence b separate image rows, so iterations never write the same pixels.
 */
#include "isp/common/phase_planes.h"

#include <cstdlib>

#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace {

// A period longer than the image leaves its planes without a sample (and a
// vector of a x b planes of them).
bool Usable(const cv::Mat& image, int a, int b) {
  // Continuity matters because rows are found by multiplying the row length; padding between rows
  // would shift every row after the first.
  return image.data != nullptr && image.total() > 0 && a >= 1 && b >= 1 && a <= image.cols && b <= image.rows &&
         image.depth() == CV_8U && image.isContinuous();
}

}  // namespace

aError SplitPhasePlanes(const cv::Mat& input, int a, int b, std::vector<cv::Mat>& planes) {
  if (!Usable(input, a, b)) return Failure(-10);
  // Columns and rows beyond the last full period go into no plane: width 10 with a = 3 gives
  // planes 3 wide and leaves out column 9.
  const int pw = input.cols / a, ph = input.rows / b, n = input.channels();
  planes.resize(static_cast<size_t>(a) * b);
  for (cv::Mat& p : planes) p.create(ph, pw, input.type());
  const uint8_t* in = input.ptr<uint8_t>();
  const size_t row_bytes = static_cast<size_t>(input.cols) * n;
  ParallelRows(0, ph, 1, [&](int y) {
    for (int j = 0; j < b; ++j) {
      const uint8_t* src = in + (static_cast<size_t>(y) * b + j) * row_bytes;
      for (int i = 0; i < a; ++i) {
        uint8_t* dst = planes[i + j * a].ptr<uint8_t>(y);
        for (int x = 0; x < pw; ++x)
          for (int k = 0; k < n; ++k) dst[x * n + k] = src[(static_cast<size_t>(x) * a + i) * n + k];
      }
    }
  });
  return Success();
}

aError MergePhasePlanes(cv::Mat& output, int a, int b, const std::vector<cv::Mat>& planes, int threshold) {
  if (!Usable(output, a, b) || planes.size() < static_cast<size_t>(a) * b) return Failure(-10);
  const int ph = planes[0].rows, pw = planes[0].cols, n = output.channels();
  for (size_t p = 0; p < static_cast<size_t>(a) * b; ++p)
    if (planes[p].rows != ph || planes[p].cols != pw || planes[p].type() != output.type()) return Failure(-10);
  // The products are widened to 64 bits so that the bounds test itself cannot overflow.
  if (static_cast<int64_t>(ph) * b > output.rows || static_cast<int64_t>(pw) * a > output.cols) return Failure(-10);
  uint8_t* out = output.ptr<uint8_t>();
  const size_t row_bytes = static_cast<size_t>(output.cols) * n;
  ParallelRows(0, ph, 1, [&](int y) {
    for (int j = 0; j < b; ++j) {
      uint8_t* dst = out + (static_cast<size_t>(y) * b + j) * row_bytes;
      for (int i = 0; i < a; ++i) {
        const uint8_t* src = planes[i + j * a].ptr<uint8_t>(y);
        for (int x = 0; x < pw; ++x)
          for (int k = 0; k < n; ++k) {
            const int v = src[x * n + k];
            uint8_t& p = dst[(static_cast<size_t>(x) * a + i) * n + k];
            // A threshold of 0 copies without comparing. With threshold 5, a pixel of 100 keeps
            // its value against a sample of 105 but takes 106.
            if (threshold == 0 || std::abs(p - v) > threshold) p = static_cast<uint8_t>(v);
          }
      }
    }
  });
  return Success();
}

}  // namespace ulv::isp

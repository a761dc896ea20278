// Panoramas: the frames are widened by a wrap-around margin so that motion
// across the left and right seam is matched, and each pole strip is turned
// into a square view centred on the pole, where motion around the pole is a
// plain motion in the picture.
#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "frame_checks.h"
#include "frame_interpolation/frame_interp.h"
#include "llog/llog.h"

namespace ulv {
namespace {

constexpr int kMargin = 100;          // columns wrapped around on either side
constexpr double kPoleShare = 0.15;   // rows of each pole strip, of the height
constexpr double kPoleKeep = 0.05;    // rows of the strip left to the middle
constexpr double kTwoPi = 6.28318530716;
constexpr double kPi = 3.14159265358;

// Needs at least kMargin columns. A panorama of 1000 columns becomes 1200 wide: columns 900 to 999
// are repeated on the left and 0 to 99 on the right, so the picture itself starts at column
// kMargin.
cv::Mat widen(const cv::Mat& frame) {
  cv::Mat wide(frame.rows, frame.cols + 2 * kMargin, frame.type());
  frame.copyTo(wide.colRange(kMargin, kMargin + frame.cols));
  frame.colRange(frame.cols - kMargin, frame.cols).copyTo(wide.colRange(0, kMargin));
  frame.colRange(0, kMargin).copyTo(wide.colRange(kMargin + frame.cols, wide.cols));
  return wide;
}

// Bilinear sample of channel values at (x, y), each channel truncated.
template <typename Pixel>
Pixel bilinear(const cv::Mat& m, double x, double y) {
  // Truncation equals floor only for coordinates of 0 or more, and the sample also reads one
  // column and one row further. Both callers therefore handle the border themselves and come here
  // only for inner positions.
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const double fx = x - x0, fy = y - y0;
  const Pixel& p00 = m.at<Pixel>(y0, x0);
  const Pixel& p01 = m.at<Pixel>(y0, x0 + 1);
  const Pixel& p10 = m.at<Pixel>(y0 + 1, x0);
  const Pixel& p11 = m.at<Pixel>(y0 + 1, x0 + 1);
  Pixel out;
  for (int c = 0; c < Pixel::channels; ++c) {
    const double v = (1 - fy) * ((1 - fx) * p00[c] + fx * p01[c]) + fy * ((1 - fx) * p10[c] + fx * p11[c]);
    out[c] = static_cast<typename Pixel::value_type>(v);
  }
  return out;
}

// For each pixel of the square, the distance from the centre selects the strip's row and the angle
// selects its column. The square must already be 2R x 2R and of the strip's type.
template <typename Pixel>
void stripToSquareOf(const cv::Mat& strip, cv::Mat& square, bool reverse, const std::vector<float>& table) {
  const int R = strip.rows, C = strip.cols;
  const double m = (static_cast<double>(table.size()) - 1) / 2;
  for (int i = 0; i < 2 * R; ++i) {
    Pixel* row = square.ptr<Pixel>(i);
    for (int j = 0; j < 2 * R; ++j) {
      const double dy = i - R, dx = j - R;
      double rho = std::sqrt(dx * dx + dy * dy);
      // The angle is measured from straight up. At the centre it has no meaning and rho would be a
      // zero divisor, so a fixed cosine stands in.
      const double cosine = rho < 0.01 ? 0.5 : -dy / rho;
      // Maps a cosine of -1 to 1 onto the table: with 200001 entries m is 100000, so 0 lands on
      // entry 100000 and 0.5 on 150000. The min below keeps the index inside the table.
      const auto k = static_cast<size_t>((cosine + 1) * m);
      const double theta = table[std::min(k, table.size() - 1)];
      // In a bottom strip the pole is the last row, so the centre of the view must read row R - 1.
      if (reverse) rho = (R - 1) - rho;
      const double y = rho;
      // The arc cosine covers half a turn only, so the left half of the view takes the mirrored
      // angle. With C = 1000, a pixel straight right of the centre reads column 250 and one
      // straight left reads 750.
      const double x = C / kTwoPi * (j < R ? kTwoPi - theta : theta);
      // Floors, not truncations: a reversed radius just below 0 is outside
      // the strip and must not be extrapolated past the 8-bit range.
      const int yi = static_cast<int>(std::floor(y)), xi = static_cast<int>(std::floor(x));
      // The corners of the square lie further out than the strip has rows, so they repeat its
      // nearest edge pixel. The upper limits also leave bilinear its neighbour at + 1.
      if (yi < 0 || yi >= R - 1 || xi < 0 || xi >= C - 1) {
        row[j] = strip.at<Pixel>(std::clamp(yi, 0, R - 1), std::clamp(xi, 0, C - 1));
      } else {
        row[j] = bilinear<Pixel>(strip, x, y);
      }
    }
  }
}

// The way back: strip row j is a circle of radius j around the centre and column k an angle on it.
// Directions must agree with stripToSquareOf, or the pole would come back turned or mirrored.
template <typename Pixel>
void squareToStripOf(const cv::Mat& square, cv::Mat& strip, int A, bool reverse) {
  const int N = square.rows, M = square.cols, rows = M / 2;
  for (int j = 0; j < rows; ++j) {
    // Radius 0 is the pole, which belongs in the last row of a reversed strip.
    Pixel* row = strip.ptr<Pixel>(reverse ? rows - 1 - j : j);
    for (int k = 0; k < A; ++k) {
      const double theta = k * kTwoPi / A;
      const double y = N / 2.0 - j * std::cos(theta);
      double x = j * std::abs(std::sin(theta));
      // The absolute sine gives the distance sideways; past half a turn it points left. At k = A /
      // 4 and j = 10 the sample lies 10 pixels right of the centre, at three quarters 10 pixels
      // left.
      if (theta > kPi) x = -x;
      x += M / 2.0;
      const int yi = static_cast<int>(y), xi = static_cast<int>(x);
      if (yi <= 0 || yi >= N - 1 || xi <= 0 || xi >= M - 1) {
        row[k] = square.at<Pixel>(std::clamp(yi, 0, N - 1), std::clamp(xi, 0, M - 1));
      } else {
        row[k] = bilinear<Pixel>(square, x, y);
      }
    }
  }
}

// NV12 (Y, then interleaved U and V) to I420 (Y, U, V) and back.
cv::Mat nv12ToI420(const cv::Mat& nv12) {
  cv::Mat i420(nv12.size(), CV_8UC1);
  // For 42 rows of 120 bytes total is 5040: 3360 of brightness, then 840 for each colour plane.
  const size_t total = nv12.total(), luma = total * 2 / 3, chroma = (total - luma) / 2;
  const uint8_t* src = nv12.ptr<uint8_t>();
  uint8_t* dst = i420.ptr<uint8_t>();
  std::copy(src, src + luma, dst);
  for (size_t i = 0; i < chroma; ++i) {
    dst[luma + i] = src[luma + 2 * i];
    dst[luma + chroma + i] = src[luma + 2 * i + 1];
  }
  return i420;
}

cv::Mat i420ToNv12(const cv::Mat& i420) {
  cv::Mat nv12(i420.size(), CV_8UC1);
  const size_t total = i420.total(), luma = total * 2 / 3, chroma = (total - luma) / 2;
  const uint8_t* src = i420.ptr<uint8_t>();
  uint8_t* dst = nv12.ptr<uint8_t>();
  std::copy(src, src + luma, dst);
  for (size_t i = 0; i < chroma; ++i) {
    dst[luma + 2 * i] = src[luma + i];
    dst[luma + 2 * i + 1] = src[luma + chroma + i];
  }
  return nv12;
}

}  // namespace

// The table is filled on the first use and kept, since its size does not change between calls.
void FrameInterp::buildAcosTable() {
  if (static_cast<int32_t>(acosTable_.size()) == acosTableSize_) return;
  acosTable_.resize(acosTableSize_);
  // Entry 0 holds pi, the middle one pi / 2 and the last one 0. This needs an odd table size: with
  // an even one the last argument would exceed 1 and its arc cosine would not be a number.
  const double m = (acosTableSize_ - 1) / 2;
  for (int32_t j = 0; j < acosTableSize_; ++j)
    acosTable_[j] = static_cast<float>(std::acos((j - m) / m));
}

void FrameInterp::stripToSquare(const cv::Mat& strip, cv::Mat& square, bool reverse) {
  buildAcosTable();
  const int side = 2 * strip.rows;
  if (square.rows != side || square.cols != side || square.type() != strip.type())
    square = cv::Mat::zeros(side, side, strip.type());
  // Anything but four channels is read as three bytes per pixel, so the strip must be 8-bit with 3
  // or 4 channels.
  if (strip.channels() == 4)
    stripToSquareOf<cv::Vec4b>(strip, square, reverse, acosTable_);
  else
    stripToSquareOf<cv::Vec3b>(strip, square, reverse, acosTable_);
}

void FrameInterp::squareToStrip(const cv::Mat& square, cv::Mat& strip, int32_t stripWidth, bool reverse) {
  const int rows = square.cols / 2;
  if (strip.rows != rows || strip.cols != stripWidth || strip.type() != square.type())
    strip = cv::Mat::zeros(rows, stripWidth, square.type());
  if (square.channels() == 4)
    squareToStripOf<cv::Vec4b>(square, strip, stripWidth, reverse);
  else
    squareToStripOf<cv::Vec3b>(square, strip, stripWidth, reverse);
}

void FrameInterp::panoImageInterp(const cv::Mat& a, const cv::Mat& b, int32_t count,
                                  std::vector<cv::Mat>& out, int32_t type) {
  imageType_ = type;
  buildAcosTable();
  const bool planar = type == 2 || type == 3;
  if (!frame_checks::IsPair(a, b) || (planar && !frame_checks::IsYuv420(a)) ||
      (!planar && a.depth() != CV_8U)) {
    LLOG(ERROR) << " ulv: pano interp input error " << a.cols << "x" << a.rows << " and " << b.cols << "x"
                << b.rows;
    return;
  }
  cv::Mat workA, workB;
  switch (type) {
    case 0:
    case 1:
    case 4:
      workA = a;
      workB = b;
      break;
    case 2:
      cv::cvtColor(a, workA, cv::COLOR_YUV2RGB_I420);
      cv::cvtColor(b, workB, cv::COLOR_YUV2RGB_I420);
      break;
    case 3:
      cv::cvtColor(nv12ToI420(a), workA, cv::COLOR_YUV2RGB_I420);
      cv::cvtColor(nv12ToI420(b), workB, cv::COLOR_YUV2RGB_I420);
      break;
    default:
      std::cout << "FrameInterp::panoImageInterp(): imageType is unsupported." << std::endl;
      return;
  }
  if (workA.channels() != 3 && workA.channels() != 4) {
    std::cout << "FrameInterp::panoImageInterp(): imageType is unsupported." << std::endl;
    return;
  }
  // The wrap-around margin needs as many columns; both panoramas one size.
  if (workA.cols < kMargin || workA.size() != workB.size() || workA.type() != workB.type()) {
    LLOG(ERROR) << " ulv: pano interp input error " << workA.cols << "x" << workA.rows << " and " << workB.cols
                << "x" << workB.rows;
    return;
  }
  // The widened frames, the pole views and the outputs must stay within what
  // one call may allocate.
  const double poleSide = 2.0 * std::floor(workA.rows * kPoleShare);
  if (!frame_checks::FitsFrame(workA.cols + 2.0 * kMargin, workA.rows) ||
      poleSide * poleSide > static_cast<double>(frame_checks::kMaxPixels) || !frame_checks::FitsCount(count, a.total() * a.elemSize()) ||
      !frame_checks::FitsCount(count, workA.total() * workA.elemSize())) {
    LLOG(ERROR) << " ulv: pano interp input error " << workA.cols << "x" << workA.rows << ", " << count
                << " frames";
    return;
  }
  // Planar input is three-channel RGB by now, so passing its own type on would make
  // frameInterpolation refuse it or decode it again.
  const int interpType = type == 4 ? 4 : 0;
  const cv::Mat wideA = widen(workA), wideB = widen(workB);

  const int rows = workA.rows, h = static_cast<int>(rows * kPoleShare);
  // The strips are views into the work frames, not copies, and are only read.
  const cv::Mat topA = workA.rowRange(0, h), topB = workB.rowRange(0, h);
  const cv::Mat bottomA = workA.rowRange(rows - h, rows), bottomB = workB.rowRange(rows - h, rows);

  // Each pole through its square view; the bottom one with the pole reversed.
  auto pole = [&](const cv::Mat& stripA, const cv::Mat& stripB, bool reverse) {
    cv::Mat viewA, viewB;
    stripToSquare(stripA, viewA, reverse);
    stripToSquare(stripB, viewB, reverse);
    std::vector<cv::Mat> views, strips;
    // When the views are refused, the list stays empty and so do the strips, which the size checks
    // on k below allow for. This happens under 7 rows, where h is 0. The calls share member
    // buffers such as fullFlow_, so the runs must follow one another.
    frameInterpolation(viewA, viewB, 1.0f, count, views, interpType);
    strips.resize(views.size());
    for (size_t k = 0; k < views.size(); ++k) squareToStrip(views[k], strips[k], stripA.cols, reverse);
    return strips;
  };
  const std::vector<cv::Mat> bottomStrips = pole(bottomA, bottomB, true);
  const std::vector<cv::Mat> topStrips = pole(topA, topB, false);
  std::vector<cv::Mat> middle;
  frameInterpolation(wideA, wideB, 1.0f, count, middle, interpType);

  // If the run over the widened frames was refused, middle is empty and the caller's vector is
  // emptied too.
  out.resize(middle.size());
  // With 730 rows h is 109 and kept is 72, which is 109 - 36.5 truncated; the top pole then
  // replaces the first 72 rows.
  const int kept = static_cast<int>(static_cast<float>(h) - static_cast<float>(rows * kPoleKeep));
  for (size_t k = 0; k < middle.size(); ++k) {
    // The range cuts off both margins but is still a view of the wide frame; the clone gives the
    // output its own pixels before the strips are pasted in.
    cv::Mat frame = middle[k].colRange(kMargin, kMargin + workA.cols).clone();
    if (k < bottomStrips.size() && h > kept)
      bottomStrips[k].rowRange(kept, h).copyTo(frame.rowRange(rows - (h - kept), rows));
    if (k < topStrips.size() && kept > 0) topStrips[k].rowRange(0, kept).copyTo(frame.rowRange(0, kept));
    if (type == 2 || type == 3) {
      cv::Mat i420;
      // The I420 conversion needs even sides. The check on the input ensures them: rows divisible
      // by 3 leave a picture of two thirds as many, such as 28 of 42.
      cv::cvtColor(frame, i420, cv::COLOR_RGB2YUV_I420);
      frame = type == 3 ? i420ToNv12(i420) : i420;
    }
    out[k] = frame;
  }
}

}  // namespace ulv

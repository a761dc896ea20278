#include "isp_test_support.h"

#include <algorithm>

// In the ThreadSanitizer tree: a history long enough that the rows oneTBB's
// workers wrote (whose hand-over the sanitizer cannot see, and which its
// suppressions name) can be traced to them; with the default history those
// stacks are lost and the reports cannot be matched.
extern "C" const char* __tsan_default_options() { return "history_size=7"; }

namespace isp_test {

cv::Mat RandomImage(int rows, int cols, int type, int lo, int hi, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  if (CV_MAT_DEPTH(type) == CV_32F) rng.fill(m, cv::RNG::UNIFORM, lo, hi);
  else rng.fill(m, cv::RNG::UNIFORM, lo, hi + 1);
  return m;
}

Framed FrameIn(const cv::Mat& image, double fill, int margin) {
  Framed f;
  f.parent = cv::Mat(image.rows + 2 * margin, image.cols + 2 * margin, image.type(), cv::Scalar::all(fill));
  f.view = f.parent(cv::Rect(margin, margin, image.cols, image.rows));
  image.copyTo(f.view);
  return f;
}

bool FrameUntouched(const Framed& f, double fill) {
  cv::Mat mask(f.parent.size(), CV_8UC1, cv::Scalar(255));
  cv::Point offset;
  cv::Size whole;
  f.view.locateROI(whole, offset);
  mask(cv::Rect(offset, f.view.size())).setTo(0);
  cv::Mat diff;
  cv::absdiff(f.parent, cv::Scalar::all(fill), diff);
  double worst = 0.0;
  for (int c = 0; c < f.parent.channels(); ++c) {
    cv::Mat plane;
    cv::extractChannel(diff, plane, c);
    double m = 0.0;
    cv::minMaxLoc(plane, nullptr, &m, nullptr, nullptr, mask);
    worst = std::max(worst, m);
  }
  return worst == 0.0;
}

LogCapture::LogCapture() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

LogCapture::~LogCapture() { Text(); }

std::string LogCapture::Text() {
  if (open_) {
    text_ = testing::internal::GetCapturedStdout();
    text_ += testing::internal::GetCapturedStderr();
    open_ = false;
  }
  return text_;
}

int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

}  // namespace isp_test

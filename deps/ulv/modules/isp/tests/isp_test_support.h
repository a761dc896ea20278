// Fixtures and helpers of the image signal processing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace isp_test {

// Uniform random samples in [lo, hi] of the given type, the same on every machine.
cv::Mat RandomImage(int rows, int cols, int type, int lo, int hi, uint64_t seed = 7);

// A view of `image` inside a larger matrix whose surrounding samples hold `fill`:
// its rows have gaps, and a read or write outside it shows in the parent.
struct Framed {
  cv::Mat parent;
  cv::Mat view;
};
Framed FrameIn(const cv::Mat& image, double fill, int margin = 3);

// True when every sample of `parent` outside `inner` still equals `fill`.
bool FrameUntouched(const Framed& framed, double fill);

// Collects what the logger writes (standard output and error) during its life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Ends the capture (once) and answers the text.
  std::string Text();

 private:
  bool open_ = true;
  std::string text_;
};

int CountOf(const std::string& text, const std::string& piece);

}  // namespace isp_test

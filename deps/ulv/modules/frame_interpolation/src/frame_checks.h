// What the interpolator's conversions need of the frames they are given, so
// that a frame they cannot take is refused with a message, never thrown on.
#pragma once

#include <opencv2/core/mat.hpp>

namespace ulv::frame_checks {

// An I420 (or NV12) frame: one 8-bit channel, height x 3/2 rows, even sides.
inline bool IsYuv420(const cv::Mat& m) {
  return !m.empty() && m.dims == 2 && m.type() == CV_8UC1 && m.rows % 3 == 0 && m.cols % 2 == 0;
}

// Two frames of one size and type that the interpolator can draw from.
inline bool IsPair(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && !b.empty() && a.dims == 2 && a.size() == b.size() && a.type() == b.type();
}

}  // namespace ulv::frame_checks

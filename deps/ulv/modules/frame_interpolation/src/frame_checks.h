// What the interpolator's conversions need of the frames they are given, so
// that a frame they cannot take is refused with a message, never thrown on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace ulv::frame_checks {

// The largest frame the flow and the resampling work on: 8K x 8K pixels,
// no side beyond 16 bits (the block flow's limits).
constexpr int64_t kMaxPixels = int64_t{1} << 26;
constexpr double kMaxSide = 1 << 15;
// What one call may hand back: its frames together.
constexpr double kMaxOutputBytes = 1024.0 * 1024.0 * 1024.0;

inline bool FitsFrame(double cols, double rows) {
  return cols >= 1.0 && rows >= 1.0 && cols <= kMaxSide && rows <= kMaxSide &&
         cols * rows <= static_cast<double>(kMaxPixels);
}

// `count` frames of `frameBytes` each, none of them negative.
inline bool FitsCount(int32_t count, size_t frameBytes) {
  return count >= 0 && static_cast<double>(count) * static_cast<double>(frameBytes) <= kMaxOutputBytes;
}

// An I420 (or NV12) frame: one 8-bit channel, height x 3/2 rows, even sides.
inline bool IsYuv420(const cv::Mat& m) {
  return !m.empty() && m.dims == 2 && m.type() == CV_8UC1 && m.rows % 3 == 0 && m.cols % 2 == 0;
}

// Two frames of one size and type that the interpolator can draw from.
inline bool IsPair(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && !b.empty() && a.dims == 2 && a.size() == b.size() && a.type() == b.type();
}

}  // namespace ulv::frame_checks

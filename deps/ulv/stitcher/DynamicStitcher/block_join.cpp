/*
 * Tests a predicted displacement against a correlation surface in two steps, first the score at
 * the clamped prediction, then the best score around it. The outputs are written only when both
 * pass.
 */
#include "DynamicStitcher/block_join.h"

#include <algorithm>

namespace cvn::dynamic_stitcher {

bool confirmsDisplacement(const cv::Mat& surface, int column, int row, int h, float& peak,
                          cv::Point& offset) {
  const cv::Mat& m = surface;
  if (m.empty()) return false;
  // With h = 10 and 50 columns, predictions from -10 to 59 are accepted.
  if (column < -h || column - m.cols >= h || row < -h || row - m.rows >= h) return false;
  column = std::min(std::max(column, 0), m.cols - 1);
  row = std::min(std::max(row, 0), m.rows - 1);
  if (m.at<float>(row, column) < 0.8f) return false;
  const int left = static_cast<int>(column - h * 0.5), top = static_cast<int>(row - h * 0.5);
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const cv::Rect window(x0, y0, std::min(m.cols, left + h) - x0, std::min(m.rows, top + h) - y0);
  if (window.width <= 0 || window.height <= 0) return false;
  double v = 0;
  cv::Point loc;
  cv::minMaxLoc(m(window), nullptr, &v, nullptr, &loc);
  // A stored 0.8f widened to double lies just above 0.8: compare as stored.
  if (!(static_cast<float>(v) > 0.8f)) return false;
  peak = static_cast<float>(v);
  // loc counts from the clipped window, so the window's origin is added back.
  offset = cv::Point(window.x + loc.x - column, window.y + loc.y - row);
  return true;
}

}  // namespace cvn::dynamic_stitcher

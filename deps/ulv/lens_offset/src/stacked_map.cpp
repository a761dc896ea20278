/*
 * Halves the x of each set entry in place and adds 0.5 in the lower half of the rows: 0.8 becomes
 * 0.4 above and 0.9 below, while (0, 0) entries stay.
 */
#include "lens_offset/stacked_map.h"

#include <opencv2/core/utility.hpp>

namespace cvn {

void StackedMapToSideBySide(cv::Mat& map) {
  if (map.type() != CV_32FC2) return;
  const int half = map.rows / 2;
  cv::parallel_for_(cv::Range(0, map.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const float shift = r < half ? 0.0f : 0.5f;
      cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
      for (int c = 0; c < map.cols; ++c) {
        if (row[c][0] <= 0.0f && row[c][1] <= 0.0f) continue;
        row[c][0] = row[c][0] * 0.5f + shift;
      }
    }
  });
}

}  // namespace cvn

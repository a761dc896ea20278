#include "SeamlessBlender/BlenderBase/maps_to_side_by_side.h"

#include "ColorAdjustment/parallel_rows.h"

namespace cvn::stitcher {

void mapsToSideBySide(cv::Mat& map) {
  if (map.empty() || map.type() != CV_32FC2) return;
  // An odd middle row belongs to the lower lens.
  const int half = map.rows / 2;
  parallelRows(0, map.rows, [&](int y) {
    cv::Vec2f* row = map.ptr<cv::Vec2f>(y);
    const double shift = y < half ? 0.0 : 0.5;
    for (int x = 0; x < map.cols; ++x) {
      if (!(row[x][0] > 0.0f || row[x][1] > 0.0f)) continue;
      row[x][0] = static_cast<float>(static_cast<double>(row[x][0]) * 0.5 + shift);
    }
  });
}

}  // namespace cvn::stitcher

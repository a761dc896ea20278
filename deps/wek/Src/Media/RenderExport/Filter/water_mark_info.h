// The watermark the render frame insert filter blends into every frame it
// overlays: an RGBA picture and the rectangle of the frame it covers.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core/mat.hpp>

namespace wek {

struct WaterMarkInfo {
  struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  Rect rect;                     // in output pixels; made even for I420
  std::shared_ptr<cv::Mat> mat;  // 8-bit RGBA
};

}  // namespace wek

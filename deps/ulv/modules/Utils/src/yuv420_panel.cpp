/*
 * Gives one plane of a stacked 8-bit planar YUV 4:2:0 image as a header over the same pixels, or
 * logs the failed condition and returns an empty Mat.
 */
#include "Utils/yuv420_panel.h"

#include "llog/llog.h"

namespace ulv {

#define ULV_PANEL_REFUSE_IF(cond)                                                 \
  do {                                                                            \
    if (cond) {                                                                   \
      LLOG(ERROR) << "ulv: ulv::GetPanelinYUV420p: " << #cond;                    \
      return cv::Mat();                                                           \
    }                                                                             \
  } while (0)

cv::Mat GetPanelinYUV420p(const cv::Mat& yuv_img, int panel) {
  ULV_PANEL_REFUSE_IF(yuv_img.empty());
  ULV_PANEL_REFUSE_IF(CV_8UC1 != yuv_img.type());
  ULV_PANEL_REFUSE_IF(0 > panel || 2 < panel);
  // The plane offsets below assume rows without padding.
  ULV_PANEL_REFUSE_IF(!yuv_img.isContinuous());
  ULV_PANEL_REFUSE_IF(0 != yuv_img.rows % 3);
  ULV_PANEL_REFUSE_IF(0 != yuv_img.cols % 2);
  const int height = yuv_img.rows * 2 / 3;
  const int width = yuv_img.cols;
  uint8_t* base = const_cast<uint8_t*>(yuv_img.ptr<uint8_t>(0));
  if (panel == 0) return cv::Mat(height, width, CV_8UC1, base);
  const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
  // For 6 rows of 4 columns, Y is 4 x 4 at byte 0, U is 2 x 2 at byte 16 and V at byte 20. The
  // header holds no reference, so yuv_img's buffer must outlive it.
  uint8_t* start = base + static_cast<size_t>(width) * height + (panel == 2 ? chroma : 0);
  return cv::Mat(height / 2, width / 2, CV_8UC1, start);
}

#undef ULV_PANEL_REFUSE_IF

}  // namespace ulv

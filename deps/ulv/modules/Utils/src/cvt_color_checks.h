// Source checks shared by the converters from packed RGB.
#pragma once

#include <opencv2/core.hpp>

#include "Utils/cvt_color.h"
#include "hpc/ulv_common.h"

namespace ulv {
namespace cvt {

// Depth, source format 1-4 and its channel count, in that order; logs the failure.
aError CheckRgbSource(const cv::Mat& src, int src_format, const char* function);

// Checks `src`, then runs `cvt_fun` (null: no such standard and range) from it into
// a continuous `dst` of the source's size and `dst_type`.
aError ConvertFromRgb(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_type,
                      PackedCvtFun cvt_fun, const char* function);

// Gives a YUV 4:2:0 destination a continuous buffer of the size and type (an
// existing continuous one reused). Its chroma planes lie at offsets of the row
// step past the luma rows: in a view of a wider image they would run past the
// view's last row, so a view is replaced rather than written.
void CreateContinuous(cv::Mat& dst, int rows, int cols, int type);

// Blue's byte in an RGB24/RGBA32 (2) or BGR24/BGRA32 (0) pixel.
inline int BlueIndex(int format) { return (format == RGB24 || format == RGBA32) ? 2 : 0; }

}  // namespace cvt
}  // namespace ulv

/*
 * Validates packed RGB sources and prepares destinations for the converters, so that a row
 * function runs only on a checked source and an allocated destination.
 */
#include "cvt_color_checks.h"

#include "hpc/ulv_log.h"

namespace ulv {
namespace cvt {

aError CheckRgbSource(const cv::Mat& src, int src_format, const char* function) {
  const int rgb_cn = src.channels();
  ULV_FAIL_IF(src.depth() != CV_8U, -3, function);
  ULV_FAIL_IF(src_format < ePixelFormat::RGB24 || src_format > ePixelFormat::RGBA32, -10, function);
  ULV_FAIL_IF((ePixelFormat::BGR24 == src_format || ePixelFormat::RGB24 == src_format) && (rgb_cn != 3),
              -10, function);
  ULV_FAIL_IF((ePixelFormat::BGRA32 == src_format || ePixelFormat::RGBA32 == src_format) && (rgb_cn != 4),
              -10, function);
  return aError::Ok();
}

aError ConvertFromRgb(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_type,
                      PackedCvtFun cvt_fun, const char* function) {
  const aError checked = CheckRgbSource(src, src_format, function);
  if (!checked.ok()) return checked;
  // Tested before dst.create, so an unsupported standard and range gives -2 with dst untouched.
  ULV_FAIL_IF(!cvt_fun, -2, function);
  dst.create(src.rows, src.cols, dst_type);
  cvt_fun(src.cols, src.rows, src.data, static_cast<int>(src.step[0]), dst.data,
          static_cast<int>(dst.step[0]), src.channels(), BlueIndex(src_format));
  return aError::Ok();
}

void CreateContinuous(cv::Mat& dst, int rows, int cols, int type) {
  // create keeps a buffer whose size and type already match, even a view's, so a non-continuous
  // one is dropped first.
  if (!dst.isContinuous()) dst.release();
  dst.create(rows, cols, type);
}

}  // namespace cvt
}  // namespace ulv

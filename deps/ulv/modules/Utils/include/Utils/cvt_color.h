// CPU pixel-format conversions of the ulv image modules: the one entry
// ConvertImageFormat and the five converters it routes to, each with its
// selector of a row-parallel conversion function by standard and range.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

#include "hpc/ulv_common.h"

namespace ulv {

// Converts `src` (format `src_format`) into `dst` (format `dst_format`). Equal
// formats copy (`deep_copy`) or share the pixels. `range`: 0 full, 1 limited;
// `standard`: 0 BT.601, 1 BT.709. `dst` may be `src` or overlap it.
aError ConvertImageFormat(const cv::Mat& src, int src_format, int dst_format, cv::Mat& dst,
                          bool deep_copy, int range, int standard);

aError ConvertRGBtoYUV420(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard);
aError ConvertYUV420toRGB(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard);
aError ConvertRGBtoYUV444(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard);
aError ConvertYUV444toRGB(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard);
aError ConvertRGBtoGRAY(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                        int range, int standard);

using RGBtoYUV420CvtFun = void (*)(int width, int height, const uint8_t* src, int src_step,
                                   uint8_t* y, int y_step, uint8_t* u, int u_step, uint8_t* v,
                                   int v_step, int rgb_cn, int b_idx);
using RGBtoNV12CvtFun = void (*)(int width, int height, const uint8_t* src, int src_step,
                                 uint8_t* y, int y_step, uint8_t* uv, int uv_step, int rgb_cn,
                                 int b_idx);
using YUV420toRGBCvtFun = void (*)(int width, int height, const uint8_t* y, int y_step,
                                   const uint8_t* u, int u_step, const uint8_t* v, int v_step,
                                   uint8_t* dst, int dst_step, int channels, int b_idx);
using NV12toRGBCvtFun = void (*)(int width, int height, const uint8_t* y, int y_step,
                                 const uint8_t* uv, int uv_step, uint8_t* dst, int dst_step,
                                 int channels, int b_idx);
// Packed to packed: (width, height, src, src_step, dst, dst_step, channels, b_idx).
using PackedCvtFun = void (*)(int width, int height, const uint8_t* src, int src_step,
                              uint8_t* dst, int dst_step, int channels, int b_idx);

// Each answers null for a key standard * 256 + range other than 0, 1, 256, 257
// (the grey selector only 0 and 256).
RGBtoYUV420CvtFun GetRGBtoYUV420CvtFun(int standard, int range);
RGBtoNV12CvtFun GetRGBtoNV12CvtFun(int standard, int range);
YUV420toRGBCvtFun GetYUV420toRGBCvtFun(int standard, int range);
NV12toRGBCvtFun GetNV12toRGBCvtFun(int standard, int range);
PackedCvtFun GetRGBtoYUV444CvtFun(int standard, int range);
PackedCvtFun GetYUV444toRGBCvtFun(int standard, int range);
PackedCvtFun GetRGBtoGRAYCvtFun(int standard, int range);

// Test switch: false makes every conversion take the per-pixel path.
void SetCvtColorSimdAllowed(bool allowed);

}  // namespace ulv

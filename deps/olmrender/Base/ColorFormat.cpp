/*
 * Translates FFmpeg pixel formats and colour ranges into the renderer's ColorFormat, and sorts
 * those formats into families. MakeColorFormat looks a pair up in one table, and the family tests
 * each check the format's number against a constant bit mask. The masks rest on the numeric values
 * of the ColorFormat enumerators, so renumbering these means working out the masks again.
 */
#include "Base/ColorFormat.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace olmrender {

namespace {

struct FormatRow {
  AVPixelFormat pixelFormat;
  ColorFormat videoRange;
  ColorFormat fullRange;
};

// The YUVJ formats are full range by definition, so both columns agree. Where a row repeats
// another value, as for RGB, the range makes no difference to the result.
constexpr FormatRow kFormats[] = {
    {AV_PIX_FMT_YUV420P, YUV420P, YUV420P_FULL_RANGE},
    {AV_PIX_FMT_YUVJ420P, YUV420P_FULL_RANGE, YUV420P_FULL_RANGE},
    {AV_PIX_FMT_YUV422P, YUV422P, YUV422P_FULL_RANGE},
    {AV_PIX_FMT_YUVJ422P, YUV422P_FULL_RANGE, YUV422P_FULL_RANGE},
    {AV_PIX_FMT_YUV444P, YUV444P, YUV444P_FULL_RANGE},
    {AV_PIX_FMT_YUVJ444P, YUV444P_FULL_RANGE, YUV444P_FULL_RANGE},
    {AV_PIX_FMT_NV12, NV12, NV12_FULL_RANGE},
    {AV_PIX_FMT_P010LE, P010, P010_FULL_RANGE},
    {AV_PIX_FMT_YUV420P10LE, YUV420P10, YUV420P10_FULL_RANGE},
    {AV_PIX_FMT_YUV422P10LE, YUV422P10, YUV422P10},
    {AV_PIX_FMT_YUV444P10LE, YUV444P10, YUV444P10},
    {AV_PIX_FMT_RGB24, RGB24, RGB24},
    {AV_PIX_FMT_RGBA, RGBA32, RGBA32},
    {AV_PIX_FMT_RGB48LE, RGB48, RGB48},
    {AV_PIX_FMT_RGBA64LE, RGBA64, RGBA64},
};

// The bound is tested first because shifting a 32-bit value by 32 or more is undefined. Format 13
// against 0xA000 finds bit 13 set.
bool InMask(unsigned format, unsigned mask) { return format < 32 && ((mask >> format) & 1u) != 0; }

}  // namespace

ColorFormat MakeColorFormat(int pixelFormat, int colorRange) {
  for (const FormatRow& row : kFormats) {
    // An unspecified range counts as video range.
    if (row.pixelFormat == pixelFormat) return colorRange == AVCOL_RANGE_JPEG ? row.fullRange : row.videoRange;
  }
  return UNDEFINED_FORMAT;
}

std::string DescribePixelFormat(int pixelFormat, int colorRange) {
  const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat));
  const char* range = av_color_range_name(static_cast<AVColorRange>(colorRange));
  // Both lookups return null for unknown numbers, which must not reach std::string.
  return std::string("pixel format: ") + (format ? format : "null") + ", color range: " + (range ? range : "null");
}

bool IsRgbColorFormat(unsigned format) { return InMask(format, 0xCF000u); }  // 12-15, 18, 19
bool IsExternalImageColorFormat(unsigned format) { return InMask(format, 0x300000u); }  // 20, 21
bool IsSemiPlanarColorFormat(unsigned format) { return InMask(format, 0x33u); }  // 0, 1, 4, 5
bool IsPlanarColorFormat(unsigned format) { return InMask(format, 0x30FCCu); }  // 2, 3, 6-11, 16, 17
bool IsFullRangeColorFormat(unsigned format) { return InMask(format, 0x2005AAu); }  // 1, 3, 5, 7, 8, 10, 21
bool Is16BitColorFormat(unsigned format) { return InMask(format, 0xCAF0u); }  // 4-7, 9, 11, 14, 15
bool HasAlphaColorFormat(unsigned format) { return InMask(format, 0xA000u); }  // 13, 15

}  // namespace olmrender

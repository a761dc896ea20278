// The colour-format code that texture frames, loaders and converters carry,
// made from a decoded frame's FFmpeg pixel format and colour range.
#pragma once

#include <string>

namespace olmrender {

enum ColorFormat {
  NV12 = 0,
  NV12_FULL_RANGE = 1,
  YUV420P = 2,
  YUV420P_FULL_RANGE = 3,
  P010 = 4,
  P010_FULL_RANGE = 5,
  YUV420P10 = 6,
  YUV420P10_FULL_RANGE = 7,
  YUV422P_FULL_RANGE = 8,
  YUV422P10 = 9,
  YUV444P_FULL_RANGE = 10,
  YUV444P10 = 11,
  RGB24 = 12,
  RGBA32 = 13,
  RGB48 = 14,
  RGBA64 = 15,
  YUV422P = 16,  // three planes 4:2:2, 8-bit, video range
  YUV444P = 17,  // three planes 4:4:4, 8-bit, video range
  UNDEFINED_FORMAT = 22,
};

// An FFmpeg pixel format (AVPixelFormat) and colour range (AVColorRange; 2 is
// full range, anything else video range). Pixel formats without a code give
// UNDEFINED_FORMAT.
ColorFormat MakeColorFormat(int pixelFormat, int colorRange);

// "pixel format: <name>, color range: <name>", "null" for an unknown value.
std::string DescribePixelFormat(int pixelFormat, int colorRange);

// Classes of codes, including the kinds no loader makes: 18 and 19 are RGB,
// 20 and 21 external images (video and full range).
bool IsRgbColorFormat(unsigned format);
bool IsExternalImageColorFormat(unsigned format);
bool IsSemiPlanarColorFormat(unsigned format);  // one interleaved chroma plane
bool IsPlanarColorFormat(unsigned format);      // two chroma planes
bool IsFullRangeColorFormat(unsigned format);
bool Is16BitColorFormat(unsigned format);
bool HasAlphaColorFormat(unsigned format);

}  // namespace olmrender

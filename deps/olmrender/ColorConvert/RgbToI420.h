// RGBA (bytes R, G, B, A) to 4:2:0 YUV on the CPU, through the ulv
// converters. Strides in bytes; the chroma planes are (width + 1) / 2 x
// (height + 1) / 2. An odd width or height converts as if the last column or
// row were doubled. A negative height reads the source rows from the last
// to the first. 0, or -1 with nothing written for a width of 0 or less, a
// height of 0 or a null pointer.
#pragma once

#include <cstdint>

namespace olmrender {

int ConvertRgbaToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                      uint8_t* v, int vStride, int width, int height, bool bt709, bool fullRange);
// The chroma plane holds the interleaved (U, V) pairs.
int ConvertRgbaToNV12(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* uv, int uvStride,
                      int width, int height, bool bt709, bool fullRange);

// The engine reader's BT.709 conversions, in 8-bit fixed point: video range
// Y = (47 R + 157 G + 16 B + 4224) >> 8, full range (54 R + 183 G + 18 B +
// 128) >> 8; U and V of the rounded 2 x 2 block average. Same arguments,
// strides and answers as above.
int ConvertRgbaToI420Bt709(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                           uint8_t* v, int vStride, int width, int height);
int ConvertRgbaToI420Bt709FullRange(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u,
                                    int uStride, uint8_t* v, int vStride, int width, int height);

}  // namespace olmrender

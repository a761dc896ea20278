// Bilinear sampling whose coordinates wrap around both image edges, maps
// sampled and composed with it, and the two-lens map layout. Buffers are
// raw, row-major and interleaved; their sizes are the caller's contract.
// The Create forms answer null for sizes below 0 or an array past 2^31 - 1
// bytes.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace cvn {

void SampleWrapF32(const float* image, float x, float y, float* out, int W, int H, int n);
void SampleWrapF32Strided(const float* image, float x, float y, float* out, int W, int H, int n,
                          int rowStride);
void SampleWrapU8ToF32(const uint8_t* image, float x, float y, float* out, int W, int H, int n);
void SampleWrapU8ToF32Limited(const uint8_t* image, float x, float y, float* out, int W, int H,
                              int srcChannels, int outChannels);
void SampleWrapU8(const uint8_t* image, float x, float y, uint8_t* out, int W, int H,
                  int srcChannels, int outChannels);

// The map element at (x, y), in mode 1 scaled by (srcW - 1, srcH - 1), then
// the source sampled there.
void SampleThroughMapF32(const uint8_t* src, const float* map, float x, float y, float* out,
                         int srcW, int srcH, int mapW, int mapH, int channels, int mode);
void SampleThroughMapF32Limited(const uint8_t* src, const float* map, float x, float y, float* out,
                                int srcW, int srcH, int mapW, int mapH, int srcChannels,
                                int outChannels, int mode);
void SampleThroughMapU8(const uint8_t* src, const float* map, float x, float y, uint8_t* out,
                        int srcW, int srcH, int mapW, int mapH, int srcChannels, int outChannels,
                        int mode);

void SampleGridF32(const float* image, float* out, const float* points, int W, int H, int columns,
                   int rows);
float* CreateSampleGridF32(const float* image, const float* points, int W, int H, int columns,
                           int rows);
// out(c, r) = B sampled at A(c, r); out may be A.
void ComposeMaps(const float* A, const float* B, float* out, int columns, int rows, int bW, int bH);
void ComposeMapsStrided(const float* A, const float* B, float* out, int columns, int rows, int bW,
                        int bH, int aStride, int bStride, int outStride);
float* CreateComposedMaps(const float* A, const float* B, int columns, int rows, int bW, int bH);

void RemapWrappedU8(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                    int width, int height, int channels, int mode);
uint8_t* CreateRemapWrappedU8(const uint8_t* src, const float* map, int srcW, int srcH, int width,
                              int height, int channels, int mode);
void RemapWrappedU8Limited(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                           int width, int height, int srcChannels, int dstChannels, int mode);
uint8_t* CreateRemapWrappedU8Limited(const uint8_t* src, const float* map, int srcW, int srcH,
                                     int width, int height, int srcChannels, int dstChannels,
                                     int mode);

// Upper half lens 0, lower half lens 1 (from rows / 2), normalised x;
// elements with both coordinates at or below 0 stay.
void MergeLensMaps(cv::Mat& map);
void SplitLensMaps(cv::Mat& map);

}  // namespace cvn

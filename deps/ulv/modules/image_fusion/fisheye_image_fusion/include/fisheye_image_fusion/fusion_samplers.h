// Pixel samplers and YUV-to-BGR conversions of the fisheye fusion.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace ulv {

// Bilinear samples at a normalised position (u, v) of a w x h plane.
uint8_t SampleBilinear8UC1(const uint8_t* data, int w, int h, size_t step, float u, float v);
void SampleBilinear8UC2(const uint8_t* data, int w, int h, size_t step, float u, float v, uint8_t* out);
void SampleBilinear8UC3(const uint8_t* data, int w, int h, size_t step, float u, float v, uint8_t* out);
void SampleBilinear8UC4(const uint8_t* data, int w, int h, size_t step, float u, float v, uint8_t* out);

// Asks the cache for the rows a bilinear sample at (u, v) reads.
void PrefetchBilinear(const uint8_t* data, int w, int h, size_t step, int channels, float u, float v);

// Fixed-point conversions (14 fraction bits); out = B, G, R.
void YuvToBgr601Limited(int y, int u, int v, uint8_t* out);
void YuvToBgr709Limited(int y, int u, int v, uint8_t* out);
void YuvToBgr601Full(int y, int u, int v, uint8_t* out);
void YuvToBgr709Full(int y, int u, int v, uint8_t* out);


}  // namespace ulv

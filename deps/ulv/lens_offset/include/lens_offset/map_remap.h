// 8-bit images sampled through the coordinate maps of the map builders.
// Images are interleaved with rows back to back; mode 1 is normalised.
// The create forms answer null for sizes below 0 or an array past 2^31 - 1
// bytes.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace cvn {

// Zeroes dst, then fills it bilinearly (rounded); elements with a negative
// coordinate, or one past the source's last column or row, stay 0.
void remapBilinear(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                   int dstW, int dstH, int channels, int mode);
// Pixel maps only.
uint8_t* createRemapBilinear(const uint8_t* src, const float* map, int srcW, int srcH, int dstW,
                             int dstH, int channels);

void remapWrapped(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH, int dstW,
                  int dstH, int srcChannels, int dstChannels, int mode);
uint8_t* createRemapWrapped(const uint8_t* src, const float* map, int srcW, int srcH, int dstW,
                            int dstH, int srcChannels, int dstChannels, int mode);

// 1 where the map element has x >= 0 and y >= 0.
void calcMapMask(uint8_t* mask, const float* map, int unused0, int unused1, int w, int h);
uint8_t* createMapMask(const float* map, int unused0, int unused1, int w, int h);

}  // namespace cvn

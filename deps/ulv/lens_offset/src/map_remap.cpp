/*
 * Resamples interleaved 8-bit images through a map that holds two floats, source x then source y,
 * for each destination pixel. Rows are spread over TBB workers, and each row writes its own
 * stretch of the output, so no locking is needed. The create functions obtain a zeroed buffer, let
 * the matching fill function work on it and pass it back, or return null when there is no buffer.
 */
#include "lens_offset/map_remap.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "lens_offset/wrap_sampling.h"
#include "map_array.h"

namespace cvn {
namespace {

// Returns after the last row is done. Calls to row overlap in time and come in no fixed order, so
// row may write to its own row alone.
void ForRows(int rows, const std::function<void(int)>& row) {
  if (rows <= 0) return;
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<int>(0, rows, 1),
      [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) row(i);
      },
      tbb::auto_partitioner(), context);
}

// Negative sizes count as 0, so a memset of this length does nothing instead of running with a
// huge size_t. The cast comes first so that the product is formed in size_t, not int.
size_t Bytes(int w, int h, int channels) {
  return static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * std::max(channels, 0);
}

}  // namespace

void remapBilinear(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                   int dstW, int dstH, int channels, int mode) {
  // Cleared before the size tests and the sampling, because pixels skipped below rely on already
  // being zero.
  std::memset(dst, 0, Bytes(dstW, dstH, channels));
  if (channels <= 0 || dstW <= 0 || srcW <= 0 || srcH <= 0) return;
  // In mode 1 the map holds fractions of the source size: 0.5 with srcW 1920 becomes x = 960.
  // Otherwise it holds source pixels.
  const float sx = mode == 1 ? static_cast<float>(srcW) : 1.0f;
  const float sy = mode == 1 ? static_cast<float>(srcH) : 1.0f;
  ForRows(dstH, [&](int r) {
    for (int i = 0; i < dstW; ++i) {
      const float* m = map + 2 * (static_cast<size_t>(r) * dstW + i);
      const float x = sx * m[0];
      const float y = sy * m[1];
      // Positions past the last column or row have no neighbours to blend.
      if (!(x >= 0.0f && y >= 0.0f) || x > static_cast<float>(srcW - 1) ||
          y > static_cast<float>(srcH - 1)) {
        // The pixel stays zero. The negated test above also catches NaN, which must not reach the
        // int casts.
        continue;
      }
      const int x0 = static_cast<int>(x);
      const int y0 = static_cast<int>(y);
      // At x == srcW - 1 the right neighbour is the pixel itself, with weight 0, so nothing past
      // the row is read.
      const int x1 = std::min(x0 + 1, srcW - 1);
      const int y1 = std::min(y0 + 1, srcH - 1);
      // Weights of the left column and top row. For x = 10.25 and y = 4.5, wx is 0.75 and wy 0.5,
      // so w00 = 0.375, wTR = 0.125, wBL = 0.375 and wBR = 0.125, which add up to 1.
      const float wx = (1.0f - x) + static_cast<float>(x0);
      const float wy = (1.0f - y) + static_cast<float>(y0);
      const float w00 = wy * wx;
      const float wTR = wy - w00;
      const float wBL = wx - w00;
      const float wBR = (1.0f - wx - wy) + w00;
      const uint8_t* TL = src + (static_cast<size_t>(y0) * srcW + x0) * channels;
      const uint8_t* TR = src + (static_cast<size_t>(y0) * srcW + x1) * channels;
      const uint8_t* BL = src + (static_cast<size_t>(y1) * srcW + x0) * channels;
      const uint8_t* BR = src + (static_cast<size_t>(y1) * srcW + x1) * channels;
      uint8_t* out = dst + (static_cast<size_t>(r) * dstW + i) * channels;
      for (int j = 0; j < channels; ++j) {
        float v = TR[j] * wTR + TL[j] * w00;
        v += BL[j] * wBL;
        v += BR[j] * wBR;
        // The cast truncates, so adding a half rounds to nearest: 99.6 becomes 100.1 and then 100.
        v += 0.5f;
        out[j] = static_cast<uint8_t>(static_cast<int>(v));
      }
    }
  });
}

uint8_t* createRemapBilinear(const uint8_t* src, const float* map, int srcW, int srcH, int dstW,
                             int dstH, int channels) {
  uint8_t* out = map_array::NewZeroed<uint8_t>({dstW, dstH, channels}, "createRemapBilinear");
  if (out) remapBilinear(src, out, map, srcW, srcH, dstW, dstH, channels, 0);
  return out;
}

void remapWrapped(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH, int dstW,
                  int dstH, int srcChannels, int dstChannels, int mode) {
  if (dstW <= 0) return;
  const int n = std::min(srcChannels, dstChannels);
  ForRows(dstH, [&](int r) {
    for (int i = 0; i < dstW; ++i) {
      SampleThroughMapU8(src, map, static_cast<float>(i), static_cast<float>(r),
                         dst + (static_cast<size_t>(r) * dstW + i) * dstChannels, srcW, srcH, dstW,
                         dstH, srcChannels, n, mode);
    }
  });
}

uint8_t* createRemapWrapped(const uint8_t* src, const float* map, int srcW, int srcH, int dstW,
                            int dstH, int srcChannels, int dstChannels, int mode) {
  uint8_t* out = map_array::NewZeroed<uint8_t>({dstW, dstH, dstChannels}, "createRemapWrapped");
  if (out) remapWrapped(src, out, map, srcW, srcH, dstW, dstH, srcChannels, dstChannels, mode);
  return out;
}

// A position counts as mapped when both coordinates are at least 0; NaN gives 0. There is no upper
// bound, and the two unnamed sizes have no effect.
void calcMapMask(uint8_t* mask, const float* map, int, int, int w, int h) {
  std::memset(mask, 0, Bytes(w, h, 1));
  if (w <= 0) return;
  ForRows(h, [&](int r) {
    for (int i = 0; i < w; ++i) {
      const float* m = map + 2 * (static_cast<size_t>(r) * w + i);
      mask[static_cast<size_t>(r) * w + i] = (m[0] >= 0.0f && m[1] >= 0.0f) ? 1 : 0;
    }
  });
}

uint8_t* createMapMask(const float* map, int unused0, int unused1, int w, int h) {
  uint8_t* out = map_array::NewZeroed<uint8_t>({w, h}, "createMapMask");
  if (out) calcMapMask(out, map, unused0, unused1, w, h);
  return out;
}

}  // namespace cvn

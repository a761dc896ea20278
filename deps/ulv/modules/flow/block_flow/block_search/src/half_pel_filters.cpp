/*
 * Builds 8-bit planes displaced by half a sample to the right, downwards or both ways, each output
 * lying between a sample and its next neighbours. Where a neighbour is missing at the right or
 * bottom edge, that direction is not interpolated. The cubic and six-tap versions share one row
 * and one column routine that take the filter as a template argument, and fall back to the
 * two-sample average near the ends of a line. Width and height must be at least 1.
 */
#include "block_search/half_pel_filters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ulv::block_flow {
namespace {

// The sum is formed in int, so it cannot wrap, and halves round up: 10 and 13 give 24 >> 1 = 12.
inline uint8_t bilinear(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline uint8_t* rowOf(uint8_t* base, int32_t pitch, int y) {
  return base + static_cast<std::ptrdiff_t>(y) * pitch;
}
inline const uint8_t* rowOf(const uint8_t* base, int32_t pitch, int y) {
  return base + static_cast<std::ptrdiff_t>(y) * pitch;
}

// The taps of a symmetric half-sample filter between samples p[0] and p[s]
// (s the distance between neighbours: 1 along a row, the pitch down a column).
inline uint8_t cubicAt(const uint8_t* p, std::ptrdiff_t s) {
  // Weights -1, 9, 9, -1 add up to 16, and the 8 rounds. The negative ones can overshoot: 0, 255,
  // 255, 0 gives 4598 >> 4 = 287, clamped to 255.
  return clamp255((9 * (p[0] + p[s]) - p[-s] - p[2 * s] + 8) >> 4);
}
inline uint8_t sixTapAt(const uint8_t* p, std::ptrdiff_t s) {
  // Weights 1, -5, 20, 20, -5, 1 add up to 32. The reach is two samples before p[0] and three
  // after it.
  return clamp255((p[-2 * s] - 5 * p[-s] + 20 * p[0] + 20 * p[s] - 5 * p[2 * s] + p[3 * s] + 16) >>
                  5);
}

// The samples of a line that a filter of `lead` taps before and `trail` after
// the pair can reach: [first, end); bilinear before and after, the last copied.
struct FilteredSpan {
  int first, end;
};
inline FilteredSpan filteredSpan(int count, int lead, int trail) {
  const int first = std::min(lead, count - 1);
  // For 10 samples with lead 1 and trail 2 the span is [1, 7): 0, 7 and 8 are averaged and 9 is
  // copied. With 3 samples it is [1, 1), so the long filter never runs.
  return {first, std::max(first, count - 1 - trail)};
}

template <uint8_t (*Filter)(const uint8_t*, std::ptrdiff_t)>
inline void filterRow(uint8_t* d, const uint8_t* p, int count, int lead, int trail) {
  const FilteredSpan span = filteredSpan(count, lead, trail);
  for (int i = 0; i < span.first; ++i) d[i] = bilinear(p[i], p[i + 1]);
  // Reads samples behind i, so d must not overlap p: writing in place would already have replaced
  // them.
  for (int i = span.first; i < span.end; ++i) d[i] = Filter(p + i, 1);
  for (int i = span.end; i < count - 1; ++i) d[i] = bilinear(p[i], p[i + 1]);
  d[count - 1] = p[count - 1];
}

// The same down the columns, row by row.
template <uint8_t (*Filter)(const uint8_t*, std::ptrdiff_t)>
inline void filterColumns(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                          int width, int height, int lead, int trail) {
  const FilteredSpan span = filteredSpan(height, lead, trail);
  for (int y = 0; y < height - 1; ++y) {
    const uint8_t* s = rowOf(src, srcPitch, y);
    uint8_t* d = rowOf(dst, dstPitch, y);
    // The choice is made per row, as the taps run down the column and every sample of a row has
    // the same distance to the top and bottom.
    if (y >= span.first && y < span.end) {
      for (int x = 0; x < width; ++x) d[x] = Filter(s + x, srcPitch);
    } else {
      for (int x = 0; x < width; ++x) d[x] = bilinear(s[x], s[x + srcPitch]);
    }
  }
  std::memcpy(rowOf(dst, dstPitch, height - 1), rowOf(src, srcPitch, height - 1), width);
}

}  // namespace

void HalfPelBilinearH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = rowOf(src, srcPitch, y);
    uint8_t* d = rowOf(dst, dstPitch, y);
    for (int x = 0; x < width - 1; ++x) d[x] = bilinear(s[x], s[x + 1]);
    d[width - 1] = s[width - 1];
  }
}

void HalfPelBilinearV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height) {
  for (int y = 0; y < height - 1; ++y) {
    const uint8_t* s = rowOf(src, srcPitch, y);
    const uint8_t* b = s + srcPitch;
    uint8_t* d = rowOf(dst, dstPitch, y);
    for (int x = 0; x < width; ++x) d[x] = bilinear(s[x], b[x]);
  }
  std::memcpy(rowOf(dst, dstPitch, height - 1), rowOf(src, srcPitch, height - 1), width);
}

void HalfPelBilinearD(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height) {
  for (int y = 0; y < height - 1; ++y) {
    const uint8_t* s = rowOf(src, srcPitch, y);
    const uint8_t* b = s + srcPitch;
    uint8_t* d = rowOf(dst, dstPitch, y);
    for (int x = 0; x < width - 1; ++x)
      d[x] = static_cast<uint8_t>((s[x] + s[x + 1] + b[x] + b[x + 1] + 2) >> 2);
    d[width - 1] = bilinear(s[width - 1], b[width - 1]);
  }
  // The last row has nothing below it, so it is averaged along the row only, and its corner sample
  // is copied.
  HalfPelBilinearH(rowOf(dst, dstPitch, height - 1), rowOf(src, srcPitch, height - 1), dstPitch,
                   srcPitch, width, 1);
}

void HalfPelCubicH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                   int32_t width, int32_t height) {
  for (int y = 0; y < height; ++y)
    filterRow<cubicAt>(rowOf(dst, dstPitch, y), rowOf(src, srcPitch, y), width, 1, 2);
}

void HalfPelCubicV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                   int32_t width, int32_t height) {
  // The 1 and 2 are the samples cubicAt reads before and after its position; they must change
  // together with its taps, or the filter would read outside the plane.
  filterColumns<cubicAt>(dst, src, dstPitch, srcPitch, width, height, 1, 2);
}

void HalfPelSixTapH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                    int32_t width, int32_t height) {
  for (int y = 0; y < height; ++y)
    filterRow<sixTapAt>(rowOf(dst, dstPitch, y), rowOf(src, srcPitch, y), width, 2, 3);
}

void HalfPelSixTapV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                    int32_t width, int32_t height) {
  filterColumns<sixTapAt>(dst, src, dstPitch, srcPitch, width, height, 2, 3);
}

}  // namespace ulv::block_flow

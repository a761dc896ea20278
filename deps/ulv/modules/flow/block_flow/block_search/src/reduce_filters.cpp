/*
 * Halves 8-bit planes in both directions with a choice of kernels, and averages pairs of planes.
 * Apart from the box, a kernel runs in two passes: the vertical one writes rows of twice the
 * target width into the destination, and the horizontal one then shrinks those rows in place.
 * Destination rows therefore need room for 2 * width samples, and the passes cannot be swapped.
 * Where the taps would reach outside the source, a plain average of two samples takes their place.
 */
#include "block_search/reduce_filters.h"

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ulv::block_flow {
namespace {

// The row number is widened before the multiplication, so that offsets in large planes do not
// overflow 32 bits.
inline uint8_t* rowOf(uint8_t* base, int32_t pitch, int y) {
  return base + static_cast<std::ptrdiff_t>(y) * pitch;
}
inline const uint8_t* rowOf(const uint8_t* base, int32_t pitch, int y) {
  return base + static_cast<std::ptrdiff_t>(y) * pitch;
}
// Halves round up: 3 and 4 give 4.
inline uint8_t average2(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// The taps of the kernels around the pair (p[0], p[s]).
inline uint8_t taps1331(const uint8_t* p, std::ptrdiff_t s) {
  // The weights are positive and sum to 8, so the result needs no clamping; the 4 rounds to
  // nearest. Samples 10, 20, 30, 40 give (200 + 4) >> 3 = 25.
  return static_cast<uint8_t>((p[-s] + 3 * p[0] + 3 * p[s] + p[2 * s] + 4) >> 3);
}
// Centred on p[0] rather than between the pair, so it reads nothing beyond p[s]. Samples 10, 20,
// 30 give (80 + 2) >> 2 = 20.
inline uint8_t taps121(const uint8_t* p, std::ptrdiff_t s) {
  return static_cast<uint8_t>((p[-s] + 2 * p[0] + p[s] + 2) >> 2);
}
// Reads from two samples before p[0] to three after it; the weights sum to 64.
inline uint8_t taps64(const uint8_t* p, std::ptrdiff_t s) {
  return static_cast<uint8_t>(
      (p[-2 * s] + 9 * p[-s] + 22 * p[0] + 22 * p[s] + 9 * p[2 * s] + p[3 * s] + 32) >> 6);
}
// Same reach as taps64, with weights that sum to 32.
inline uint8_t taps32(const uint8_t* p, std::ptrdiff_t s) {
  return static_cast<uint8_t>(
      (p[-2 * s] + 5 * p[-s] + 10 * p[0] + 10 * p[s] + 5 * p[2 * s] + p[3 * s] + 16) >> 5);
}

// Destination row y of a vertical pass: `columns` intermediate samples from
// source rows 2y and 2y + 1 (averaged) or from the taps centred on them.
template <uint8_t (*Taps)(const uint8_t*, std::ptrdiff_t)>
inline void verticalRow(uint8_t* d, const uint8_t* s, int32_t srcPitch, int columns,
                        bool tapped) {
  // The caller decides, since the row pointer alone does not tell whether the rows around the pair
  // exist.
  if (tapped) {
    for (int x = 0; x < columns; ++x) d[x] = Taps(s + x, srcPitch);
  } else {
    for (int x = 0; x < columns; ++x) d[x] = average2(s[x], s[x + srcPitch]);
  }
}

// One row reduced in place from 2W to W samples. Result i lands at index i,
// which no later result reads; result 0 is kept aside until result 1 (whose
// six taps start at index 0) is done.
template <uint8_t (*Taps)(const uint8_t*, std::ptrdiff_t), bool kAverageLast>
inline void horizontalRow(uint8_t* v, int width) {
  const uint8_t first = average2(v[0], v[1]);
  // The last result is centred on index 2W - 2, where every kernel but taps121 would read past the
  // row. For W = 4, result 2 reads at most index 7, the last sample, and result 3 is the average
  // of samples 6 and 7.
  const int tapped = kAverageLast ? width - 1 : width;
  for (int i = 1; i < tapped; ++i) v[i] = Taps(v + 2 * i, 1);
  // With a width of 1 the last result is also result 0, which is already held in `first`.
  if (kAverageLast && width >= 2) v[width - 1] = average2(v[2 * width - 2], v[2 * width - 1]);
  v[0] = first;
}

// The vertical pass of the six-tap kernels over rows [firstRow, endRow).
template <uint8_t (*Taps)(const uint8_t*, std::ptrdiff_t)>
void sixTapVertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                    int32_t columns, int32_t height, int32_t firstRow, int32_t endRow) {
  // The averaged edge rows are tied to the plane's height, not to the band, so a plane done in
  // bands equals one done in a single call. For height 6, row 4 reads source rows 6 to 11, the
  // last ones, and row 5 has to average rows 10 and 11.
  const int tappedEnd = std::min(height - 1, endRow);
  for (int y = std::max(firstRow, 0); y < endRow; ++y) {
    const bool tapped = y >= 1 && y < tappedEnd;
    verticalRow<Taps>(rowOf(dst, dstPitch, y), rowOf(src, srcPitch, 2 * y), srcPitch, columns,
                      tapped);
  }
}

}  // namespace

// Row y reads source rows 2y - 1 to 2y + 2, which is why both the first and the last row are
// averaged.
void ReduceBy2Kernel1331Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                                 int32_t srcPitch, int32_t intermediateWidth, int32_t height) {
  for (int y = 0; y < height; ++y)
    verticalRow<taps1331>(rowOf(dst, dstPitch, y), rowOf(src, srcPitch, 2 * y), srcPitch,
                          intermediateWidth, y >= 1 && y < height - 1);
}

void ReduceBy2Kernel1331Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width,
                                   int32_t height) {
  // A blocked_range must not end before it begins, so a negative height may not get that far.
  if (height <= 0) return;
  // Each row is reduced from its own samples alone, so the rows can be shared among threads in any
  // order.
  tbb::parallel_for(tbb::blocked_range<int>(0, height, 1), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y)
      horizontalRow<taps1331, true>(rowOf(dst, dstPitch, y), width);
  });
}

// The last two parameters are ignored: this kernel processes the whole plane, whatever band is
// passed.
void ReduceBy2Kernel1331(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                         int32_t width, int32_t height, int32_t, int32_t) {
  ReduceBy2Kernel1331Vertical(dst, src, dstPitch, srcPitch, 2 * width, height);
  ReduceBy2Kernel1331Horizontal(dst, dstPitch, width, height);
}

// Each result needs just its own 2x2 samples, so there are no edge cases and no wide intermediate
// rows. Rounding happens once: 0, 0, 0, 1 give (1 + 2) >> 2 = 0, where two rounded averages in a
// row would give 1.
void ReduceBy2Box(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                  int32_t width, int32_t height, int32_t firstRow, int32_t endRow) {
  (void)height;
  for (int y = firstRow; y < endRow; ++y) {
    const uint8_t* s = rowOf(src, srcPitch, 2 * y);
    const uint8_t* b = s + srcPitch;
    uint8_t* d = rowOf(dst, dstPitch, y);
    for (int x = 0; x < width; ++x)
      d[x] = static_cast<uint8_t>((s[2 * x] + s[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
  }
}

void ReduceBy2Box(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                  int32_t width, int32_t height) {
  ReduceBy2Box(dst, src, dstPitch, srcPitch, width, height, 0, height);
}

void ReduceBy2Kernel121Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                                int32_t srcPitch, int32_t intermediateWidth, int32_t,
                                int32_t firstRow, int32_t endRow) {
  // Only row 0 lacks a neighbour. Row y reads source rows 2y - 1 to 2y + 1, so the last row stays
  // inside the source and the height is not needed.
  for (int y = std::max(firstRow, 0); y < endRow; ++y)
    verticalRow<taps121>(rowOf(dst, dstPitch, y), rowOf(src, srcPitch, 2 * y), srcPitch,
                         intermediateWidth, y >= 1);
}

void ReduceBy2Kernel121Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t,
                                  int32_t firstRow, int32_t endRow) {
  for (int y = firstRow; y < endRow; ++y)
    horizontalRow<taps121, false>(rowOf(dst, dstPitch, y), width);
}

void ReduceBy2Kernel121(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                        int32_t width, int32_t height, int32_t firstRow, int32_t endRow) {
  // Both passes must cover the same band exactly once, as the horizontal pass replaces its own
  // input and a second run would shrink the rows again.
  ReduceBy2Kernel121Vertical(dst, src, dstPitch, srcPitch, 2 * width, height, firstRow, endRow);
  ReduceBy2Kernel121Horizontal(dst, dstPitch, width, height, firstRow, endRow);
}

void ReduceBy2Kernel64Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                               int32_t srcPitch, int32_t intermediateWidth, int32_t height,
                               int32_t firstRow, int32_t endRow) {
  sixTapVertical<taps64>(dst, src, dstPitch, srcPitch, intermediateWidth, height, firstRow,
                         endRow);
}

void ReduceBy2Kernel64Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t,
                                 int32_t firstRow, int32_t endRow) {
  for (int y = firstRow; y < endRow; ++y)
    horizontalRow<taps64, true>(rowOf(dst, dstPitch, y), width);
}

void ReduceBy2Kernel64(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow) {
  // All 2 * width source columns are kept here, because the horizontal pass needs two of them per
  // result.
  ReduceBy2Kernel64Vertical(dst, src, dstPitch, srcPitch, 2 * width, height, firstRow, endRow);
  ReduceBy2Kernel64Horizontal(dst, dstPitch, width, height, firstRow, endRow);
}

void ReduceBy2Kernel32Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                               int32_t srcPitch, int32_t intermediateWidth, int32_t height,
                               int32_t firstRow, int32_t endRow) {
  sixTapVertical<taps32>(dst, src, dstPitch, srcPitch, intermediateWidth, height, firstRow,
                         endRow);
}

void ReduceBy2Kernel32Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t,
                                 int32_t firstRow, int32_t endRow) {
  for (int y = firstRow; y < endRow; ++y)
    horizontalRow<taps32, true>(rowOf(dst, dstPitch, y), width);
}

void ReduceBy2Kernel32(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow) {
  // Source rows just outside the band are read as taps, so the source has to be complete beyond
  // the band too.
  ReduceBy2Kernel32Vertical(dst, src, dstPitch, srcPitch, 2 * width, height, firstRow, endRow);
  ReduceBy2Kernel32Horizontal(dst, dstPitch, width, height, firstRow, endRow);
}

// One pitch serves all three planes. `dst` may be the same plane as `a` or `b`, since each sample
// is read before it is overwritten.
void AveragePlanes(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t pitch,
                   int32_t width, int32_t height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = rowOf(a, pitch, y);
    const uint8_t* q = rowOf(b, pitch, y);
    uint8_t* d = rowOf(dst, pitch, y);
    for (int x = 0; x < width; ++x) d[x] = average2(p[x], q[x]);
  }
}

}  // namespace ulv::block_flow

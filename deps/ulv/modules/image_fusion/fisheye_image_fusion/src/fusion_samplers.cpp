/*
 * Samples 8-bit planes bilinearly at normalised positions and converts YUV to BGR in integer
 * arithmetic. The samplers and the prefetch share tapsOf for their pixel indices, so a prefetch
 * touches rows that a later sample at the same position reads. The converters differ only in range
 * and coefficients. No state is kept between calls.
 */
#include "fisheye_image_fusion/fusion_samplers.h"

#include <algorithm>
#include <cmath>

namespace ulv {

namespace {

// The upper left pixel of the 2 x 2 neighbourhood, the column and row of its neighbours, and the
// weights (0 up to 1) of those neighbours.
struct Taps {
  int ix, iy, right, below;
  float fx, fy;
};

// A normalised position spans the plane's edges: pixel i covers i / w to
// (i + 1) / w, its centre at (i + 0.5) / w, as the lens maps and the render
// programs place it.
Taps tapsOf(int w, int h, float u, float v) {
  // With w = 4, u = 0.625 gives x = 2, exactly column 2, while u = 0.5 gives 1.5, half each of
  // columns 1 and 2.
  float x = static_cast<float>(w) * u - 0.5f;
  // Written so that a NaN fails the comparison and becomes the last column; the cast to int below
  // then always gets a value in range.
  x = x < static_cast<float>(w - 1) ? x : static_cast<float>(w - 1);
  x = x > 0 ? x : 0.0f;
  float y = static_cast<float>(h) * v - 0.5f;
  y = y < static_cast<float>(h - 1) ? y : static_cast<float>(h - 1);
  y = y > 0 ? y : 0.0f;
  Taps t;
  t.ix = static_cast<int>(x);
  t.iy = static_cast<int>(y);
  t.fx = x - static_cast<float>(t.ix);
  t.fy = y - static_cast<float>(t.iy);
  // In the last column the neighbour is the pixel itself, so nothing past the row is read.
  t.right = t.ix < w - 1 ? t.ix + 1 : t.ix;
  t.below = t.iy < h - 1 ? t.iy + 1 : t.iy;
  return t;
}

int S(float t) { return std::clamp(static_cast<int>(std::nearbyint(t)), 0, 255); }
// Two taps rounded apart can pass 255: 255 * 0.5 = 127.5 rounds to 128 twice, and 256 is capped.
int plus(int a, int b) { return std::min(255, a + b); }

// Rounds every weighted tap before adding, so results can differ from a single final rounding: two
// taps of 1 at weight 0.5 each round to 0 and sum to 0.
template <int N>
void sampleN(const uint8_t* data, int w, int h, size_t step, float u, float v, uint8_t* out) {
  if (w <= 0 || h <= 0) {
    for (int k = 0; k < N; ++k) out[k] = 0;
    return;
  }
  const Taps t = tapsOf(w, h, u, v);
  const uint8_t* r0 = data + t.iy * step;
  const uint8_t* r1 = data + t.below * step;
  for (int k = 0; k < N; ++k) {
    const int top = plus(S(r0[t.ix * N + k] * (1 - t.fx)), S(r0[t.right * N + k] * t.fx));
    const int bottom = plus(S(r1[t.ix * N + k] * (1 - t.fx)), S(r1[t.right * N + k] * t.fx));
    out[k] = static_cast<uint8_t>(plus(S(top * (1 - t.fy)), S(bottom * t.fy)));
  }
}

// Fixed point with 14 fraction bits: 16384 stands for 1 and adding 8192 rounds before the shift.
// Limited luma 235 with neutral chroma gives (19077 * 219 + 8192) >> 14 = 255, and 16 gives 0.
// Output order is B, G, R.
void convert(int y, int u, int v, bool limited, int cR, int cGu, int cGv, int cB, uint8_t* out) {
  const int Y = limited ? 19077 * (y - 16) : 16384 * y;
  const int cb = u - 128, cr = v - 128;
  const int R = (Y + cR * cr + 8192) >> 14;
  const int G = (Y - cGu * cb - cGv * cr + 8192) >> 14;
  const int B = (Y + cB * cb + 8192) >> 14;
  out[0] = static_cast<uint8_t>(std::clamp(B, 0, 255));
  out[1] = static_cast<uint8_t>(std::clamp(G, 0, 255));
  out[2] = static_cast<uint8_t>(std::clamp(R, 0, 255));
}

}  // namespace

void PrefetchBilinear(const uint8_t* data, int w, int h, size_t step, int channels, float u, float v) {
  if (w <= 0 || h <= 0) return;
  const Taps t = tapsOf(w, h, u, v);
  __builtin_prefetch(data + t.iy * step + t.ix * channels);
  __builtin_prefetch(data + t.below * step + t.ix * channels);
}

uint8_t SampleBilinear8UC1(const uint8_t* data, int w, int h, size_t step, float u, float v) {
  if (w <= 0 || h <= 0) return 0;
  const Taps t = tapsOf(w, h, u, v);
  const uint8_t* r0 = data + t.iy * step;
  const uint8_t* r1 = data + t.below * step;
  // Blends in float and truncates once, unlike sampleN: 10 and 11 at equal weight give 10.
  const float value = (r0[t.ix] * (1 - t.fx) + r0[t.right] * t.fx) * (1 - t.fy) +
                      (r1[t.ix] * (1 - t.fx) + r1[t.right] * t.fx) * t.fy;
  return static_cast<uint8_t>(value);
}

void SampleBilinear8UC2(const uint8_t* d, int w, int h, size_t s, float u, float v, uint8_t* o) {
  sampleN<2>(d, w, h, s, u, v, o);
}
void SampleBilinear8UC3(const uint8_t* d, int w, int h, size_t s, float u, float v, uint8_t* o) {
  sampleN<3>(d, w, h, s, u, v, o);
}
void SampleBilinear8UC4(const uint8_t* d, int w, int h, size_t s, float u, float v, uint8_t* o) {
  sampleN<4>(d, w, h, s, u, v, o);
}

void YuvToBgr601Limited(int y, int u, int v, uint8_t* out) {
  convert(y, u, v, true, 26149, 6419, 13320, 33050, out);
}
void YuvToBgr709Limited(int y, int u, int v, uint8_t* out) {
  convert(y, u, v, true, 29372, 3494, 8731, 34610, out);
}
void YuvToBgr601Full(int y, int u, int v, uint8_t* out) {
  convert(y, u, v, false, 22970, 5638, 11700, 29032, out);
}
void YuvToBgr709Full(int y, int u, int v, uint8_t* out) {
  convert(y, u, v, false, 25802, 3069, 7670, 30402, out);
}

}  // namespace ulv

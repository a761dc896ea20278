// The per-pixel arithmetic of the CUDA template blend kernels, callable from
// the device and from the host, so that the CPU checks what the kernels
// compute: wrap and clamped bilinear sampling, the panorama's and a cube
// map's cell directions, the rotation of a panorama point and the weighted
// mean of the lenses at one output pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#ifdef __CUDACC__
#define CVN_HOST_DEVICE __host__ __device__
#else
#define CVN_HOST_DEVICE
#endif

namespace cvn::cuda_cvn_template {

// One image of C interleaved channels of T: rows of `step` bytes.
template <typename T, int C>
struct PlaneView {
  const unsigned char* data = nullptr;
  size_t step = 0;
  int cols = 0;
  int rows = 0;

  CVN_HOST_DEVICE bool empty() const { return data == nullptr || cols <= 0 || rows <= 0; }
  CVN_HOST_DEVICE const T* at(int y, int x) const {
    return reinterpret_cast<const T*>(data + step * static_cast<size_t>(y)) + static_cast<size_t>(x) * C;
  }
};

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

// A column coordinate wrapped into [0, W). W + fmod(p, W) is W itself for a
// negative multiple of W and, rounded, for a p just below 0: that is column
// 0, not the element past the last column.
CVN_HOST_DEVICE inline float wrapColumn(float p, int W) {
  const float w = static_cast<float>(W);
  if (p < 0.0f) {
    p = w + fmodf(p, w);
  } else if (p >= w) {
    p = fmodf(p, w);
  }
  return p < w ? p : 0.0f;
}

// The bilinear value of four corners at fractions (fx, fy): each corner
// weighted by its share, summed from the top left. The blenders' kernels and
// their host checks all mix in this order.
CVN_HOST_DEVICE inline float bilinearMix(float a, float b, float c, float d, float fx, float fy) {
  return (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * c + fx * fy * d;
}

// Bilinear sample of a panorama table whose columns wrap and whose rows
// clamp to the table's own rows.
template <int C>
CVN_HOST_DEVICE inline void wrapSample(const PlaneView<float, C>& t, float p, float q, int W, float out[C]) {
  p = wrapColumn(p, W);
  const float last = static_cast<float>(t.rows - 1);
  q = q < 0.0f ? 0.0f : (q > last ? last : q);
  const int x0 = static_cast<int>(p), y0 = static_cast<int>(q);
  const int x1 = x0 + 1 >= W ? 0 : x0 + 1;
  const int y1 = y0 + 1 < t.rows ? y0 + 1 : t.rows - 1;
  const float fx = p - static_cast<float>(x0), fy = q - static_cast<float>(y0);
  const float* a = t.at(y0, x0);
  const float* b = t.at(y0, x1);
  const float* c = t.at(y1, x0);
  const float* d = t.at(y1, x1);
  for (int k = 0; k < C; ++k) out[k] = bilinearMix(a[k], b[k], c[k], d[k], fx, fy);
}

// Bilinear sample of a source image, coordinates clamped to the image.
template <typename T, int C>
CVN_HOST_DEVICE inline void clampedSample(const PlaneView<T, C>& s, float sx, float sy, float out[C]) {
  const float lastX = static_cast<float>(s.cols - 1), lastY = static_cast<float>(s.rows - 1);
  sx = sx < 0.0f ? 0.0f : (sx > lastX ? lastX : sx);
  sy = sy < 0.0f ? 0.0f : (sy > lastY ? lastY : sy);
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  const int x1 = x0 + 1 < s.cols ? x0 + 1 : s.cols - 1;
  const int y1 = y0 + 1 < s.rows ? y0 + 1 : s.rows - 1;
  const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
  const T* a = s.at(y0, x0);
  const T* b = s.at(y0, x1);
  const T* c = s.at(y1, x0);
  const T* d = s.at(y1, x1);
  for (int k = 0; k < C; ++k) {
    out[k] = bilinearMix(static_cast<float>(a[k]), static_cast<float>(b[k]), static_cast<float>(c[k]),
                         static_cast<float>(d[k]), fx, fy);
  }
}

// r = R d for the row-major 3 x 3 rotation R.
CVN_HOST_DEVICE inline void rotateDirection(const float R[9], const float d[3], float r[3]) {
  for (int i = 0; i < 3; ++i) r[i] = R[3 * i] * d[0] + R[3 * i + 1] * d[1] + R[3 * i + 2] * d[2];
}

CVN_HOST_DEVICE inline float directionLength(const float d[3]) {
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The unit direction of panorama cell (x, y) of a W x H table, and 1.
CVN_HOST_DEVICE inline void sphereCell(int x, int y, int W, int H, float out[4]) {
  const float theta = static_cast<float>(static_cast<double>(y) * 3.141592653589793 /
                                         static_cast<double>(static_cast<float>(H - 1)));
  const float phi = kTwoPi - static_cast<float>(x) * kTwoPi / static_cast<float>(W);
  out[0] = sinf(theta) * cosf(phi);
  out[1] = sinf(theta) * sinf(phi);
  out[2] = cosf(theta);
  out[3] = 1.0f;
}

// The panorama position (u, v) that point (px, py) shows under the row-major
// rotation R: u in (0, W], where W stands for column 0.
CVN_HOST_DEVICE inline void rotatedPosition(const PlaneView<float, 4>& sphereTable, const float R[9], float px,
                                            float py, int W, int H, float& u, float& v) {
  float d[4];
  wrapSample<4>(sphereTable, px, py, W, d);
  float r[3];
  rotateDirection(R, d, r);
  const float n = directionLength(r);
  const float X = r[0] / n, Y = r[1] / n, Z = r[2] / n;
  const float theta = acosf(Z < -1.0f ? -1.0f : (Z > 1.0f ? 1.0f : Z));
  const float phi = atan2f(Y, X);
  u = static_cast<float>(W) * (kTwoPi - fmodf(phi + kTwoPi, kTwoPi)) / kTwoPi;
  v = static_cast<float>(static_cast<double>(H - 1) * (static_cast<double>(theta) / 3.141592653589793));
}

// The lens bits of the four mask cells around (u, v).
CVN_HOST_DEVICE inline unsigned lensBits(const PlaneView<unsigned char, 1>& mask, float u, float v, int W, int H) {
  int x0 = static_cast<int>(u) % W;
  const int y0 = static_cast<int>(v);
  const int x1 = static_cast<int>(u + 1) < W ? static_cast<int>(u + 1) : 0;
  const int y1 = static_cast<int>(v + 1) < H ? static_cast<int>(v + 1) : H - 1;
  if (x0 < 0) x0 += W;
  return *mask.at(y0, x1) | *mask.at(y0, x0) | *mask.at(y1, x0) | *mask.at(y1, x1);
}

// The alpha-weighted sum over the lenses of a blend set (BlendSet,
// VariantSet) at panorama position (u, v); each lens's sample may be
// adjusted (adjust(i, p)) before it is weighted. Returns the summed weight.
template <template <typename, int> class Set, typename T, int C, typename Adjust>
CVN_HOST_DEVICE inline float sumLenses(const Set<T, C>& b, float u, float v, float S[C], Adjust adjust) {
  for (int c = 0; c < C; ++c) S[c] = 0.0f;
  const unsigned bits = lensBits(b.mask, u, v, b.W, b.H);
  float w = 0.0f;
  for (int i = 0; i < b.N && i < 8; ++i) {
    if (!(bits & (1u << i))) continue;
    float a = 0.0f;
    wrapSample<1>(b.alpha, u, v + static_cast<float>(i * b.H), b.W, &a);
    if (!(a > 0.0f)) continue;
    float m[2];
    wrapSample<2>(b.map, u, v + static_cast<float>(i * b.H), b.W, m);
    float p[C];
    clampedSample<T, C>(b.sources[i], static_cast<float>(b.srcW) * m[0], static_cast<float>(b.srcH) * m[1], p);
    adjust(i, p);
    for (int c = 0; c < C; ++c) S[c] += a * p[c];
    w += a;
  }
  return w;
}

struct NoAdjust {
  CVN_HOST_DEVICE void operator()(int, float*) const {}
};

// Everything one output pixel of the blend reads.
template <typename T, int C>
struct BlendSet {
  const PlaneView<T, C>* sources = nullptr;
  int N = 0;
  int dstCols = 0, dstRows = 0;
  PlaneView<float, 2> map;
  PlaneView<float, 1> alpha;
  PlaneView<unsigned char, 1> mask;
  PlaneView<float, 4> sphereTable;
  bool rotate = false;
  float rotation[9] = {};  // row-major 3 x 3, read when rotate is set
  PlaneView<float, C> gain;
  bool applyGain = false;
  PlaneView<float, 1> vr180Alpha;
  bool vr180 = false;
  float maxVal[C] = {};
  float blackVal[C] = {};
  int W = 0, H = 0, srcW = 0, srcH = 0;
};

// The blend's gain step, where it applies: lens i's sample at (u, v) scaled
// by its gain about -maxVal (raw frames: about 0), and no lower than 0.
template <typename T, int C, bool Raw = false>
struct GainAdjust {
  const BlendSet<T, C>* b;
  float u, v;
  CVN_HOST_DEVICE void operator()(int i, float* p) const {
    if (!b->applyGain) return;
    float g[C];
    wrapSample<C>(b->gain, u, v + static_cast<float>(i * b->H), b->W, g);
    for (int c = 0; c < C; ++c) {
      const float offset = Raw ? 0.0f : b->maxVal[c];
      const float gained = g[c] * (p[c] + offset) - offset;
      p[c] = gained > 0.0f ? gained : 0.0f;
    }
  }
};

// Output pixel (x, y): the alpha-weighted mean of the lenses whose mask bit
// is set and whose alpha is positive there, rounded and clamped to maxVal.
// The raw form clamps every channel to the first maximum and fades the VR180
// border to 0 rather than to blackVal.
template <typename T, int C, bool Raw = false>
CVN_HOST_DEVICE inline void alphaBlendPixel(const BlendSet<T, C>& b, int x, int y, T out[C]) {
  float s = static_cast<float>(b.W) / static_cast<float>(b.dstCols);
  int o = 0;
  if (b.vr180) {
    o = b.dstCols / 2;
    s = s / 2;
  }
  const float px = s * static_cast<float>(x + o);
  const float py = static_cast<float>(y) * static_cast<float>(b.H - 1) / static_cast<float>(b.dstRows - 1);
  float u = px, v = py;
  if (b.rotate) rotatedPosition(b.sphereTable, b.rotation, px, py, b.W, b.H, u, v);
  float sum[C];
  const float w = sumLenses(b, u, v, sum, GainAdjust<T, C, Raw>{&b, u, v});
  const float weight = w > 0.0f ? w : 1.0f;
  float f = 1.0f;
  if (b.vr180) wrapSample<1>(b.vr180Alpha, px, py, b.W, &f);
  for (int c = 0; c < C; ++c) {
    const float black = Raw ? 0.0f : b.blackVal[c];
    const float limit = Raw ? b.maxVal[0] : b.maxVal[c];
    float value = b.vr180 ? black * (1.0f - f) + sum[c] * f / weight : sum[c] / weight;
    if (value > limit) value = limit;
    out[c] = static_cast<T>(static_cast<int>(value + 0.5f));
  }
}

// The direction that cube-map cell (x, y) shows: 3 x 2 faces of side
// s = cols / 3, each overscanned by 1 %.
CVN_HOST_DEVICE inline void cubeCellDirection(int x, int y, int cols, float d[3]) {
  const int s = cols / 3;
  const int col = x < s ? 0 : (x < 2 * s ? 1 : 2);
  const int row = y < s ? 0 : 1;
  const float A = ((static_cast<float>(x - col * s) + 0.5f) / static_cast<float>(s) - 0.5f) * 1.01f;
  const float B = ((static_cast<float>(y - row * s) + 0.5f) / static_cast<float>(s) - 0.5f) * 1.01f;
  if (row == 0) {
    if (col == 0) { d[0] = A; d[1] = 0.5f; d[2] = -B; }
    else if (col == 1) { d[0] = -A; d[1] = -0.5f; d[2] = -B; }
    else { d[0] = -B; d[1] = A; d[2] = 0.5f; }
  } else {
    if (col == 0) { d[0] = B; d[1] = A; d[2] = -0.5f; }
    else if (col == 1) { d[0] = -0.5f; d[1] = A; d[2] = -B; }
    else { d[0] = 0.5f; d[1] = -A; d[2] = -B; }
  }
}

// A lens map's horizontal source coordinate mirrored about the image centre.
CVN_HOST_DEVICE inline float flippedLeftX(float x) { return 0.5f - x; }

}  // namespace cvn::cuda_cvn_template

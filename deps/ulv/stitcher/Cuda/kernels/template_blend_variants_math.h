// The per-pixel arithmetic of the further CUDA template blend kernels,
// callable from the device and from the host: the older multi-map blend,
// VR180 fades to a background, per-lens colour look-up tables with a top
// gain, a logo over the panorama's bottom cap, cube-map outputs, the top
// band's look-up blend and the fade of a lens map into another at its ends.
// Their outputs round as sat(rint(v + 0.5)).
#pragma once

#include <cmath>

#include "Cuda/kernels/remap_math.h"
#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn_template {

// Everything the variant blends read besides their own tables.
template <typename T, int C>
struct VariantSet {
  const PlaneView<T, C>* sources = nullptr;
  int N = 0;
  PlaneView<float, 2> map;
  PlaneView<float, 1> alpha;
  PlaneView<unsigned char, 1> mask;
  PlaneView<float, 4> sphereTable;
  bool rotate = false;
  float rotation[9] = {};
  int W = 0, H = 0, srcW = 0, srcH = 0;
};

template <typename T>
CVN_HOST_DEVICE inline T roundedOut(float v) {
  return cuda_cvn::saturateRint<T>(v + 0.5f);
}

// The panorama point of output pixel (x, y): columns spread over W, rows over H - 1.
CVN_HOST_DEVICE inline void panoramaPoint(int x, int y, int cols, int rows, int W, int H, float& px, float& py) {
  px = static_cast<float>(x) * static_cast<float>(W) / static_cast<float>(cols);
  py = static_cast<float>(H - 1) * static_cast<float>(y) / static_cast<float>(rows - 1);
}

// The VR180 point: the output shows the middle half of the panorama's columns.
CVN_HOST_DEVICE inline void vr180Point(int x, int y, int cols, int rows, int W, int H, float& px, float& py) {
  px = static_cast<float>((cols / 2 + x) * W) * 0.5f / static_cast<float>(cols);
  py = static_cast<float>(H - 1) * static_cast<float>(y) / static_cast<float>(rows - 1);
}

// Bilinear sample of an image of T whose columns wrap and rows clamp.
template <typename T, int C>
CVN_HOST_DEVICE inline void wrapSampleOf(const PlaneView<T, C>& t, float p, float q, float out[C]) {
  p = wrapColumn(p, t.cols);
  const float last = static_cast<float>(t.rows - 1);
  q = q < 0.0f ? 0.0f : (q > last ? last : q);
  const int x0 = static_cast<int>(p) < t.cols ? static_cast<int>(p) : t.cols - 1, y0 = static_cast<int>(q);
  const int x1 = x0 + 1 >= t.cols ? 0 : x0 + 1, y1 = y0 + 1 < t.rows ? y0 + 1 : t.rows - 1;
  const float fx = p - static_cast<float>(x0), fy = q - static_cast<float>(y0);
  for (int k = 0; k < C; ++k) {
    out[k] = bilinearMix(static_cast<float>(t.at(y0, x0)[k]), static_cast<float>(t.at(y0, x1)[k]),
                         static_cast<float>(t.at(y1, x0)[k]), static_cast<float>(t.at(y1, x1)[k]), fx, fy);
  }
}

// The rotated panorama position of point (px, py), or the point itself.
template <typename T, int C>
CVN_HOST_DEVICE inline void variantPosition(const VariantSet<T, C>& b, float px, float py, float& u, float& v) {
  u = px;
  v = py;
  if (b.rotate) rotatedPosition(b.sphereTable, b.rotation, px, py, b.W, b.H, u, v);
}

// The plain blend of a variant at output pixel (x, y) as b_c = S_c / w.
template <typename T, int C>
CVN_HOST_DEVICE inline void plainBlend(const VariantSet<T, C>& b, float px, float py, float out[C]) {
  float u, v, S[C];
  variantPosition(b, px, py, u, v);
  const float w = sumLenses(b, u, v, S, NoAdjust());
  const float weight = w > 0.0f ? w : 1.0f;
  for (int c = 0; c < C; ++c) out[c] = S[c] / weight;
}

// kernel_alphaBlendUchar..AndVR180: the VR180 half faded to a grey background.
template <typename T, int C>
CVN_HOST_DEVICE inline void vr180BlendPixel(const VariantSet<T, C>& b, const PlaneView<float, 1>& vr180Alpha,
                                            int background, int x, int y, int cols, int rows, T out[C]) {
  float px, py, S[C];
  vr180Point(x, y, cols, rows, b.W, b.H, px, py);
  float u, v;
  variantPosition(b, px, py, u, v);
  const float w = sumLenses(b, u, v, S, NoAdjust());
  const float weight = w > 0.0f ? w : 1.0f;
  float f = 0.0f;
  wrapSample<1>(vr180Alpha, px, py, b.W, &f);
  for (int c = 0; c < C; ++c) out[c] = roundedOut<T>(static_cast<float>(background) * (1.0f - f) + S[c] * f / weight);
}

// The colour look-up blends: each lens's sample goes through its tables,
// mixed by the panorama's weight k; optionally times a top gain and faded
// for VR180 (to 0).
struct LutTables {
  PlaneView<float, 1> lutWeight;
  PlaneView<unsigned char, 3> lutA, lutB;
  PlaneView<float, 3> topGain;  // empty: no gain
  PlaneView<float, 1> vr180Alpha;  // empty: not VR180
};

struct LutAdjust {
  const LutTables* t;
  float k;
  CVN_HOST_DEVICE void operator()(int i, float* p) const {
    for (int c = 0; c < 3; ++c) {
      const int j = cuda_cvn::saturateRint<unsigned char>(p[c] + 0.5f);
      p[c] = k * static_cast<float>(t->lutA.at(i, j)[c]) + (1.0f - k) * static_cast<float>(t->lutB.at(i, j)[c]);
    }
  }
};

CVN_HOST_DEVICE inline void lutBlendPixel(const VariantSet<unsigned char, 3>& b, const LutTables& t, int x, int y,
                                          int cols, int rows, unsigned char out[3]) {
  const bool vr180 = !t.vr180Alpha.empty();
  float px, py;
  if (vr180) {
    vr180Point(x, y, cols, rows, b.W, b.H, px, py);
  } else {
    panoramaPoint(x, y, cols, rows, b.W, b.H, px, py);
  }
  float u, v;
  variantPosition(b, px, py, u, v);
  float k = 0.0f;
  wrapSample<1>(t.lutWeight, u, v, b.W, &k);
  float S[3];
  const float w = sumLenses(b, u, v, S, LutAdjust{&t, k});
  const float weight = w > 0.0f ? w : 1.0f;
  float g[3] = {1.0f, 1.0f, 1.0f};
  if (!t.topGain.empty()) wrapSample<3>(t.topGain, u, v, b.W, g);
  float f = 1.0f;
  if (vr180) wrapSample<1>(t.vr180Alpha, px, py, b.W, &f);
  for (int c = 0; c < 3; ++c) out[c] = roundedOut<unsigned char>(f * (S[c] * g[c]) / weight);
}

// The logo step: over the bottom fraction logoH / (logoW / 2) of the output
// rows the logo is laid over the blend b by its opacity. The logo and its
// alpha are logoW x logoH, the top left of their views; sizes beyond a view
// are cut to it, so that no read goes past the logo's memory.
template <typename T, int C>
CVN_HOST_DEVICE inline void logoOver(PlaneView<T, C> logo, PlaneView<unsigned char, 1> logoAlpha, int logoW,
                                     int logoH, int x, int y, int cols, int rows, const float b[C], T out[C]) {
  if (logoW < logo.cols) logo.cols = logoW;
  if (logoH < logo.rows) logo.rows = logoH;
  if (logoW < logoAlpha.cols) logoAlpha.cols = logoW;
  if (logoH < logoAlpha.rows) logoAlpha.rows = logoH;
  if (logo.empty()) {
    for (int c = 0; c < C; ++c) out[c] = roundedOut<T>(b[c]);
    return;
  }
  const float h = static_cast<float>(logo.rows) / static_cast<float>(logo.cols / 2);
  const float yl = static_cast<float>(y) - static_cast<float>(rows) * (1.0f - h);
  if (yl < 0.0f) {
    for (int c = 0; c < C; ++c) out[c] = roundedOut<T>(b[c]);
    return;
  }
  const float s = static_cast<float>(logo.cols) / static_cast<float>(cols);
  const float lx = static_cast<float>(x) * s, ly = yl * s;
  float L[C], a = 0.0f;
  wrapSampleOf<T, C>(logo, lx, ly, L);
  wrapSampleOf<unsigned char, 1>(logoAlpha, lx, ly, &a);
  a /= 255.0f;
  for (int c = 0; c < C; ++c) out[c] = roundedOut<T>(L[c] * a + b[c] * (1.0f - a));
}

// kernel_alphaBlendLogo*: the blend at the panorama point, then the logo.
template <typename T, int C>
CVN_HOST_DEVICE inline void logoBlendPixel(const VariantSet<T, C>& b, const PlaneView<T, C>& logo,
                                           const PlaneView<unsigned char, 1>& logoAlpha, int logoW, int logoH,
                                           int x, int y, int cols, int rows, T out[C]) {
  float px, py, blended[C];
  panoramaPoint(x, y, cols, rows, b.W, b.H, px, py);
  plainBlend(b, px, py, blended);
  logoOver(logo, logoAlpha, logoW, logoH, x, y, cols, rows, blended, out);
}

// The panorama position (pixels) a cube-map cell shows under the rotation.
template <typename T, int C>
CVN_HOST_DEVICE inline void cubePosition(const VariantSet<T, C>& b, int x, int y, int cols, float& u, float& v) {
  float d[3];
  cubeCellDirection(x, y, cols, d);
  if (b.rotate) {
    float r[3];
    rotateDirection(b.rotation, d, r);
    for (int i = 0; i < 3; ++i) d[i] = r[i];
  }
  const float n = directionLength(d);
  const float X = d[0] / n, Y = d[1] / n, Z = d[2] / n;
  const double t = static_cast<double>(atan2f(-Y, X)) / 6.283185307179586;
  u = static_cast<float>(static_cast<double>(b.W) * (t < 0.0 ? t + 1.0 : t));
  const float last = static_cast<float>(b.H - 1);
  v = last * acosf(Z < -1.0f ? -1.0f : (Z > 1.0f ? 1.0f : Z)) / kPi;
  if (v > last) v = last;
}

// kernel_cubeAlphaBlendLogo*: the blend at the cube cell's position, then the logo.
template <typename T, int C>
CVN_HOST_DEVICE inline void cubeLogoBlendPixel(const VariantSet<T, C>& b, const PlaneView<T, C>& logo,
                                               const PlaneView<unsigned char, 1>& logoAlpha, int logoW, int logoH,
                                               int x, int y, int cols, int rows, T out[C]) {
  float u, v, S[C];
  cubePosition(b, x, y, cols, u, v);
  const float w = sumLenses(b, u, v, S, NoAdjust());
  const float weight = w > 0.0f ? w : 1.0f;
  float blended[C];
  for (int c = 0; c < C; ++c) blended[c] = S[c] / weight;
  logoOver(logo, logoAlpha, logoW, logoH, x, y, cols, rows, blended, out);
}

// kernel_alphaBlend, the older form: a map and an alpha table per lens (W x H
// each, maps in source pixels), the position over H rows, one mask cell.
struct OlderBlendSet {
  const PlaneView<unsigned char, 3>* sources = nullptr;
  const PlaneView<float, 2>* maps = nullptr;
  const PlaneView<float, 1>* alphas = nullptr;
  PlaneView<unsigned char, 1> mask;
  PlaneView<float, 4> sphereTable;
  bool rotate = false;
  float rotation[9] = {};
  int W = 0, H = 0, dstW = 0, dstH = 0, N = 0;
};

CVN_HOST_DEVICE inline void olderBlendPixel(const OlderBlendSet& b, int x, int y, unsigned char out[3]) {
  const float px = static_cast<float>(x) * static_cast<float>(b.W) / static_cast<float>(b.dstW);
  const float py = static_cast<float>(y) * static_cast<float>(b.H) / static_cast<float>(b.dstH);
  float u = px, v = py;
  const float w0 = static_cast<float>(b.W), h0 = static_cast<float>(b.H);
  if (b.rotate) {
    float d[4];
    wrapSample<4>(b.sphereTable, px, py, b.W, d);
    float r[3];
    rotateDirection(b.rotation, d, r);
    const float n = directionLength(r);
    const float Z = r[2] / n;
    const float theta = acosf(Z < -1.0f ? -1.0f : (Z > 1.0f ? 1.0f : Z)), psi = atan2f(r[1] / n, r[0] / n);
    u = fmodf(w0 * (kTwoPi - fmodf(psi + kTwoPi, kTwoPi)) / kTwoPi, w0);
    v = fmodf(h0 * theta / kPi, h0);
  }
  const int mx = static_cast<int>(u) % b.W, my = static_cast<int>(v) < b.H ? static_cast<int>(v) : b.H - 1;
  const unsigned bits = *b.mask.at(my, mx);
  float S[3] = {0, 0, 0}, w = 0.0f;
  for (int i = 0; i < b.N && i < 8; ++i) {
    if (!(bits & (1u << i))) continue;
    float a = 0.0f;
    wrapSample<1>(b.alphas[i], u, v, b.W, &a);
    if (!(a > 0.0f)) continue;
    float m[2];
    wrapSample<2>(b.maps[i], u, v, b.W, m);
    float p[3];
    wrapSampleOf<unsigned char, 3>(b.sources[i], m[0], m[1], p);
    for (int c = 0; c < 3; ++c) S[c] += a * p[c];
    w += a;
  }
  const float weight = w > 0.0f ? w : 1.0f;
  for (int c = 0; c < 3; ++c) out[c] = roundedOut<unsigned char>(S[c] / weight);
}

// kernel_topColorAdjustGetImage at (x, y) of the top band: the look-up blend
// of the lenses at the cell itself; false (the pixel kept) without weight.
CVN_HOST_DEVICE inline bool topColorAdjustPixel(const VariantSet<unsigned char, 3>& b, const LutTables& t, int x,
                                                int y, unsigned char out[3]) {
  const float k = *t.lutWeight.at(y, x);
  const unsigned bits = *b.mask.at(y, x);
  const LutAdjust adjust{&t, k};
  float S[3] = {0, 0, 0}, w = 0.0f;
  for (int i = 0; i < b.N && i < 8; ++i) {
    if (!(bits & (1u << i))) continue;
    const float a = *b.alpha.at(y + i * b.H, x);
    if (!(a > 0.0f)) continue;
    const float* m = b.map.at(y + i * b.H, x);
    float p[3];
    clampedSample<unsigned char, 3>(b.sources[i], static_cast<float>(b.srcW) * m[0], static_cast<float>(b.srcH) * m[1], p);
    adjust(i, p);
    for (int c = 0; c < 3; ++c) S[c] += a * p[c];
    w += a;
  }
  if (!(w > 0.0f)) return false;
  for (int c = 0; c < 3; ++c) out[c] = roundedOut<unsigned char>(S[c] / w);
  return true;
}

// kernel_blendTopFisheyeMap: the first and last n = trunc(H * ratio) rows of
// a W x H map fade into `other`, fully at rows 0 and H - 1; false for the
// rows between, which stay.
CVN_HOST_DEVICE inline bool topBlendWeight(int y, int H, float ratio, float& w) {
  const int n = static_cast<int>(static_cast<float>(H) * ratio);
  if (n <= 0) return false;
  if (y < n) {
    w = static_cast<float>(y) / static_cast<float>(n);
    return true;
  }
  if (y > H - 1 - n) {
    w = static_cast<float>(H - 1 - y) / static_cast<float>(n);
    return true;
  }
  return false;
}

// The texture forms read every table at normalised positions. The panorama
// position of output pixel (x, y) before any rotation, and the scale both
// forms then apply to v.
CVN_HOST_DEVICE inline void textureBlendPoint(int x, int y, int cols, int rows, int H, float& u, float& v) {
  u = static_cast<float>(x) / static_cast<float>(cols);
  v = (static_cast<float>(H - 1) * static_cast<float>(y) / static_cast<float>(H)) / static_cast<float>(rows - 1);
}
CVN_HOST_DEVICE inline float textureRowScale(int H) { return static_cast<float>(H - 1) / static_cast<float>(H); }

// The rotated direction d (already rotated and normalised) as a normalised
// panorama position.
CVN_HOST_DEVICE inline void normalisedPosition(const float d[3], float& u, float& v) {
  const float theta = acosf(d[2] < -1.0f ? -1.0f : (d[2] > 1.0f ? 1.0f : d[2])), psi = atan2f(d[1], d[0]);
  u = (kTwoPi - fmodf(psi + kTwoPi, kTwoPi)) / kTwoPi;
  v = theta / kPi;
}

// The texture logo step: the band found from the normalised panorama row v;
// L and a read as normalised floats at the logo position it returns.
CVN_HOST_DEVICE inline bool textureLogoPosition(int logoW, int logoH, float u, float v, float& lu, float& lv) {
  const float h = static_cast<float>(logoH) / static_cast<float>(logoW / 2);
  const float yl = v - (1.0f - h);
  if (yl < 0.0f) return false;
  lu = u + 0.5f / static_cast<float>(logoW);
  lv = yl / h + 0.5f / static_cast<float>(logoH);
  return true;
}
template <typename T>
CVN_HOST_DEVICE inline T textureLogoOut(float b, float L, float a) {
  return roundedOut<T>(b * (1.0f - a) + a * 255.0f * L);
}

}  // namespace cvn::cuda_cvn_template

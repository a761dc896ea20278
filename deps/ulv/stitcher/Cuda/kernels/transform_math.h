// The per-pixel arithmetic of the CUDA transform kernels, callable from the
// device and from the host: the side-by-side rewrite of a stacked lens map,
// the mirrored-edge Gaussian taps, the brightness adjustment, the cube-face
// directions of a sphere-to-cube map and the getImage resampling family.
#pragma once

#include <cmath>

#include "Cuda/kernels/remap_math.h"
#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cudaTransform {

using cuda_cvn_template::PlaneView;

// Cell (u, v) of row y of a stacked two-lens map of `height` rows: the upper
// half maps into the left half of a side-by-side image, the lower half into
// the right one; a cell without source (u and v at most 0) stays.
CVN_HOST_DEVICE inline float sideBySideU(float u, float v, int y, int height) {
  if (!(u > 0.0f || v > 0.0f)) return u;
  return y < height / 2 ? u / 2 : u / 2 + 0.5f;
}

// The column (or row) a Gaussian tap reads: mirrored at the edges, so that
// -1 reads 1 and `length` reads length - 1.
CVN_HOST_DEVICE inline int mirroredIndex(int j, int length) {
  const int a = j < 0 ? -j : j;
  return a <= length - 1 ? a : 2 * length - 1 - a;
}

// The horizontal (x pass) or vertical tap sum at (x, y), channel c.
template <typename T, int C>
CVN_HOST_DEVICE inline float gaussianSum(const PlaneView<T, C>& src, int x, int y, int width, int height, int radius,
                                         const float* weights, int c, bool horizontal) {
  float sum = 0.0f;
  for (int i = -radius; i <= radius; ++i) {
    const int xi = horizontal ? mirroredIndex(x + i, width) : x;
    const int yi = horizontal ? y : mirroredIndex(y + i, height);
    sum += weights[i + radius] * static_cast<float>(src.at(yi, xi)[c]);
  }
  return sum;
}

// The stored tap sum: the x pass rounds 8- and 16-bit values half up, the y
// pass truncates; floats unchanged.
template <typename T>
CVN_HOST_DEVICE inline T storeGaussian(float sum, bool horizontal) {
  return static_cast<T>(static_cast<int>(horizontal ? sum + 0.5f : sum));
}
template <>
CVN_HOST_DEVICE inline float storeGaussian<float>(float sum, bool) {
  return sum;
}

// pixel * gain + offset, truncated toward zero and saturated to 0 .. 255.
CVN_HOST_DEVICE inline unsigned char adjustedBrightness(unsigned char p, float gain, int offset) {
  const int v = static_cast<int>(static_cast<float>(p) * gain + static_cast<float>(offset));
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The panorama position that cube-map cell (x, y) shows: faces of s x s in
// 3 x 2, each overscanned by 1 %; (u, v) normalised for mapType 1, else in
// source pixels. R is row-major 3 x 3.
CVN_HOST_DEVICE inline void sphere2CubeCell(int x, int y, int mapWidth, int srcW, int srcH, const float R[9],
                                            int mapType, float out[2]) {
  float d[3];
  cuda_cvn_template::cubeCellDirection(x, y, mapWidth, d);
  float r[3];
  cuda_cvn_template::rotateDirection(R, d, r);
  const float n = cuda_cvn_template::directionLength(r);
  const float px = r[0] / n, py = r[1] / n, pz = r[2] / n;
  float u = static_cast<float>(static_cast<double>(atan2f(-py, px) / cuda_cvn_template::kTwoPi) -
                               0.5 / static_cast<double>(srcW - 1));
  if (u < 0.0f) u += 1.0f;
  float v = static_cast<float>(static_cast<double>(acosf(pz < -1.0f ? -1.0f : (pz > 1.0f ? 1.0f : pz)) /
                                                   cuda_cvn_template::kPi) -
                               0.5 / static_cast<double>(srcH - 1));
  if (v < 0.0f) v = 0.0f;
  out[0] = mapType == 1 ? u : static_cast<float>(srcW) * u;
  out[1] = mapType == 1 ? v : static_cast<float>(srcH) * v;
}

// getImage: output pixel (x, y) of a dstCols x dstRows image. The map is
// sampled at the matching position (right neighbour wrapping, rows clamped);
// `normalised` maps hold fractions of (cols - 1, rows - 1); `wrap` wraps the
// source column (right neighbour modulo the width) instead of clamping it.
template <typename T, int C>
CVN_HOST_DEVICE inline void getImagePixel(const PlaneView<T, C>& src, const PlaneView<float, 2>& map, int dstCols,
                                          int dstRows, int x, int y, bool wrap, bool normalised, T out[C]) {
  float p = dstCols > 1 ? static_cast<float>(x) * static_cast<float>(map.cols - 1) / static_cast<float>(dstCols - 1)
                        : 0.0f;
  float q = dstRows > 1 ? static_cast<float>(y) * static_cast<float>(map.rows - 1) / static_cast<float>(dstRows - 1)
                        : 0.0f;
  const float mLastX = static_cast<float>(map.cols - 1), mLastY = static_cast<float>(map.rows - 1);
  p = p < 0.0f ? 0.0f : (p > mLastX ? mLastX : p);
  q = q < 0.0f ? 0.0f : (q > mLastY ? mLastY : q);
  float m[2];
  cuda_cvn_template::wrapSample<2>(map, p, q, map.cols, m);
  float u = m[0], v = m[1];
  if (normalised) {
    u *= static_cast<float>(src.cols - 1);
    v *= static_cast<float>(src.rows - 1);
  }
  const float lastY = static_cast<float>(src.rows - 1);
  v = v < 0.0f ? 0.0f : (v > lastY ? lastY : v);
  float s[C];
  if (wrap) {
    u = cuda_cvn_template::wrapColumn(u, src.cols);
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
    const int x1 = x0 + 1 >= src.cols ? 0 : x0 + 1;
    const int y1 = y0 + 1 < src.rows ? y0 + 1 : src.rows - 1;
    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
    for (int c = 0; c < C; ++c) {
      s[c] = cuda_cvn_template::bilinearMix(
          static_cast<float>(src.at(y0, x0)[c]), static_cast<float>(src.at(y0, x1)[c]),
          static_cast<float>(src.at(y1, x0)[c]), static_cast<float>(src.at(y1, x1)[c]), fx, fy);
    }
  } else {
    const float lastX = static_cast<float>(src.cols - 1);
    u = u < 0.0f ? 0.0f : (u > lastX ? lastX : u);
    cuda_cvn_template::clampedSample<T, C>(src, u, v, s);
  }
  for (int c = 0; c < C; ++c) out[c] = cuda_cvn::saturateRint<T>(s[c]);
}

}  // namespace cvn::cudaTransform

// The per-pixel arithmetic of the CUDA remap kernels, callable from the
// device and from the host: a normalised map (resampled when its size is not
// the output's) applied to an image, a pixel map with wrapping neighbours,
// and the conversions of normalised texture reads.
#pragma once

#include <cmath>

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn {

using cuda_cvn_template::PlaneView;

// A float stored into T: round to nearest, ties to even, saturated.
template <typename T>
CVN_HOST_DEVICE inline T saturateRint(float v);
template <>
CVN_HOST_DEVICE inline unsigned char saturateRint<unsigned char>(float v) {
  const float r = rintf(v);
  return static_cast<unsigned char>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}
template <>
CVN_HOST_DEVICE inline unsigned short saturateRint<unsigned short>(float v) {
  const float r = rintf(v);
  return static_cast<unsigned short>(r < 0.0f ? 0.0f : (r > 65535.0f ? 65535.0f : r));
}
template <>
CVN_HOST_DEVICE inline float saturateRint<float>(float v) {
  return v;
}

// The map's value for output pixel (x, y) of a dstCols x dstRows output: the
// cell itself when the map has the output's size, else the map bilinearly
// resampled (edges clamped).
CVN_HOST_DEVICE inline void normMapAt(const PlaneView<float, 2>& map, int dstCols, int dstRows, int x, int y,
                                      float& mx, float& my) {
  if (map.cols == dstCols && map.rows == dstRows) {
    const float* m = map.at(y, x);
    mx = m[0];
    my = m[1];
    return;
  }
  float p = static_cast<float>(x * map.cols) / static_cast<float>(dstCols);
  float q = static_cast<float>(y * map.rows) / static_cast<float>(dstRows);
  const float lastX = static_cast<float>(map.cols - 1), lastY = static_cast<float>(map.rows - 1);
  p = p < 0.0f ? 0.0f : (p > lastX ? lastX : p);
  q = q < 0.0f ? 0.0f : (q > lastY ? lastY : q);
  float m[2];
  cuda_cvn_template::clampedSample<float, 2>(map, p, q, m);
  mx = m[0];
  my = m[1];
}

// Output pixel (x, y) through a normalised map. Same-type kernels read
// source position (srcCols * mx, srcRows * my) and truncate; the 16-to-8-bit
// kernels read ((srcCols - 1) * mx, (srcRows - 1) * my), truncate to 16 bits
// and store min(255, trunc(t * scale + 0.5)).
template <typename S, typename D, int C>
CVN_HOST_DEVICE inline void mapImageNormPixel(const PlaneView<S, C>& src, const PlaneView<float, 2>& map,
                                              int dstCols, int dstRows, int x, int y, float scale, D out[C]) {
  constexpr bool sixteenToEight = sizeof(S) == 2 && sizeof(D) == 1;
  float mx = 0.0f, my = 0.0f;
  normMapAt(map, dstCols, dstRows, x, y, mx, my);
  const float sw = static_cast<float>(sixteenToEight ? src.cols - 1 : src.cols);
  const float sh = static_cast<float>(sixteenToEight ? src.rows - 1 : src.rows);
  float p[C];
  cuda_cvn_template::clampedSample<S, C>(src, sw * mx, sh * my, p);
  for (int c = 0; c < C; ++c) {
    if (sixteenToEight) {
      const float t = static_cast<float>(static_cast<unsigned short>(p[c]));
      const float v = floorf(t * scale + 0.5f);
      out[c] = static_cast<D>(v > 255.0f ? 255.0f : v);
    } else {
      out[c] = static_cast<D>(p[c]);
    }
  }
}

// Output pixel (x, y) through a pixel map inside the source: the right
// neighbour wraps to column 0 and the lower one to row 0; truncated.
template <typename T, int C>
CVN_HOST_DEVICE inline void mapImagePixel(const PlaneView<T, C>& src, const PlaneView<float, 2>& map, int x, int y,
                                          T out[C]) {
  const float* m = map.at(y, x);
  const int x0 = static_cast<int>(m[0]), y0 = static_cast<int>(m[1]);
  const int x1 = x0 + 1 >= src.cols ? 0 : x0 + 1, y1 = y0 + 1 >= src.rows ? 0 : y0 + 1;
  const float fx = m[0] - static_cast<float>(x0), fy = m[1] - static_cast<float>(y0);
  const T* a = src.at(y0, x0);
  const T* b = src.at(y0, x1);
  const T* c = src.at(y1, x0);
  const T* d = src.at(y1, x1);
  for (int k = 0; k < C; ++k) out[k] = static_cast<T>(cuda_cvn_template::bilinearMix(a[k], b[k], c[k], d[k], fx, fy));
}

// A normalised texture read stored as 8 bits (c * 255) or 16 bits (c * 65536).
CVN_HOST_DEVICE inline unsigned char textureToUchar(float c) { return saturateRint<unsigned char>(c * 255.0f + 0.5f); }
CVN_HOST_DEVICE inline unsigned short textureToUshort(float c) {
  return saturateRint<unsigned short>(c * 65536.0f + 0.5f);
}

// Where the texture kernels read: the map position moved to the texel centre.
CVN_HOST_DEVICE inline void texelCentre(float mx, float my, int w, int h, float& u, float& v) {
  u = mx + 0.5f / static_cast<float>(w);
  v = my + 0.5f / static_cast<float>(h);
}

}  // namespace cvn::cuda_cvn

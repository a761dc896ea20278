// The per-pixel arithmetic of the seamless blender's CUDA kernels, callable
// from the device and from the host: a belt map composed from a lens's part
// of the fisheye-to-sphere map, the cut of a belt map at the lens's wrap and
// the bend of a lens map along the seam flow.
#pragma once

#include <cmath>

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn_seamless {

using cuda_cvn_template::PlaneView;

// One float2 element of a map, writable.
CVN_HOST_DEVICE inline float* mapAt(unsigned char* data, size_t step, int x, int y) {
  return reinterpret_cast<float*>(data + step * static_cast<size_t>(y)) + 2 * static_cast<size_t>(x);
}

// The table sampled at (u, v): u wraps around the table's width, v clamps.
template <int C>
CVN_HOST_DEVICE inline void wrapClampSample(const PlaneView<float, C>& table, float u, float v, float out[C]) {
  const int tW = table.cols, tH = table.rows;
  const float w = static_cast<float>(tW);
  if (u < 0.0f) {
    u = fmodf(u, w) + w;
  } else if (u >= w) {
    u = fmodf(u, w);
  }
  if (u == w) u = 0.0f;
  const float last = static_cast<float>(tH - 1);
  v = v < 0.0f ? 0.0f : (v > last ? last : v);
  const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
  const int x1 = x0 + 1 == tW ? 0 : x0 + 1;
  const int y1 = y0 + 1 < tH ? y0 + 1 : tH - 1;
  const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
  const float* a = table.at(y0, x0);
  const float* b = table.at(y0, x1);
  const float* c = table.at(y1, x0);
  const float* d = table.at(y1, x1);
  for (int k = 0; k < C; ++k) out[k] = cuda_cvn_template::bilinearMix(a[k], b[k], c[k], d[k], fx, fy);
}

CVN_HOST_DEVICE inline void mapMergePixel(const PlaneView<float, 2>& table, float u, float v, float out[2]) {
  wrapClampSample<2>(table, u, v, out);
}

// Lens 0's belt row: right of `start`, from the first jump of x by more than
// the threshold on, every element becomes (0, 0).
CVN_HOST_DEVICE inline void filterLeftRow(unsigned char* data, size_t step, int y, int cols, int start,
                                          float threshold) {
  bool cut = false;
  float previous = mapAt(data, step, start, y)[0];
  for (int x = start + 1; x < cols; ++x) {
    float* m = mapAt(data, step, x, y);
    const float current = m[0];
    if (!cut && static_cast<float>(fabs(static_cast<double>(current - previous))) > threshold) cut = true;
    previous = current;
    if (cut) m[0] = m[1] = 0.0f;
  }
}

// Lens 1's belt row, the mirror image: left of start + 1.
CVN_HOST_DEVICE inline void filterRightRow(unsigned char* data, size_t step, int y, int start, float threshold) {
  bool cut = false;
  float previous = mapAt(data, step, start + 1, y)[0];
  for (int x = start; x >= 0; --x) {
    float* m = mapAt(data, step, x, y);
    const float current = m[0];
    if (!cut && static_cast<float>(fabs(static_cast<double>(current - previous))) > threshold) cut = true;
    previous = current;
    if (cut) m[0] = m[1] = 0.0f;
  }
}

// Bilinear sample of a belt-sized float2 table at p clamped to the table;
// `hole` tells whether a corner's x lies below 1e-8.
CVN_HOST_DEVICE inline void clampedBeltSample(const PlaneView<float, 2>& t, float px, float py, float out[2],
                                              bool* hole) {
  const float lastX = static_cast<float>(t.cols - 1), lastY = static_cast<float>(t.rows - 1);
  px = px > 0.0f ? (px < lastX ? px : lastX) : 0.0f;
  py = py > 0.0f ? (py < lastY ? py : lastY) : 0.0f;
  const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
  const int x1 = x0 + 1 < t.cols ? x0 + 1 : t.cols - 1;
  const int y1 = y0 + 1 < t.rows ? y0 + 1 : t.rows - 1;
  const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
  const float* a = t.at(y0, x0);
  const float* b = t.at(y0, x1);
  const float* c = t.at(y1, x0);
  const float* d = t.at(y1, x1);
  if (hole) {
    *hole = static_cast<double>(a[0]) < 1e-8 || static_cast<double>(b[0]) < 1e-8 ||
            static_cast<double>(c[0]) < 1e-8 || static_cast<double>(d[0]) < 1e-8;
  }
  for (int k = 0; k < 2; ++k) out[k] = cuda_cvn_template::bilinearMix(a[k], b[k], c[k], d[k], fx, fy);
}

// Sphere pixel of a lens map inside the blend band (0 < alpha < 1): the belt
// map sampled (1 - alpha) of the way along the flow from the pixel's belt
// position. False when nothing is written.
CVN_HOST_DEVICE inline bool lineSphereMapPixel(const PlaneView<float, 2>& beltMap, const PlaneView<float, 2>& flow,
                                               float alpha, const float line2Sphere[2], float out[2]) {
  if (!(alpha > 0.0f && alpha < 1.0f)) return false;
  float f[2];
  clampedBeltSample(flow, line2Sphere[0], line2Sphere[1], f, nullptr);
  const float qx = line2Sphere[0] + (1.0f - alpha) * f[0];
  const float qy = line2Sphere[1] + (1.0f - alpha) * f[1];
  float s[2];
  bool hole = false;
  clampedBeltSample(beltMap, qx, qy, s, &hole);
  if (hole) s[0] = s[1] = 0.0f;
  if (!(static_cast<double>(s[0]) > 1e-8 && static_cast<double>(s[1]) > 1e-8)) return false;
  out[0] = s[0];
  out[1] = s[1];
  return true;
}

// BGR to grey as OpenCV's colour conversion does it on 8 bits: the weights
// 0.114, 0.587, 0.299 in 15-bit fixed point, rounded.
CVN_HOST_DEVICE inline unsigned char greyOfBgr(const unsigned char* p) {
  return static_cast<unsigned char>((p[0] * 3735 + p[1] * 19235 + p[2] * 9798 + (1 << 14)) >> 15);
}

}  // namespace cvn::cuda_cvn_seamless

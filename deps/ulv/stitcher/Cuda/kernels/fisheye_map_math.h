// The per-cell arithmetic of the CUDA fisheye map kernels, callable from the
// device and from the host: the lens types' radius polynomials, the
// panorama-to-lens maps (normalised, in pixels, of a perspective view, of a
// cube face), the parallax-corrected panorama map and the contribution mask.
#pragma once

#include <cmath>

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn {

using cuda_cvn_template::PlaneView;

// The radius polynomial of a lens type (only its low byte counts), the
// powers of ten formed in single precision.
struct LensCurve {
  float k[5];
};

CVN_HOST_DEVICE inline LensCurve lensCurve(int lensType) {
  switch (lensType & 0xff) {
    case 1:
    case 2: return {{-0.0004f, 0.0192f, -7.897f * 1e-6f, -1.045f * 1e-7f, -2.494f * 1e-9f}};
    case 6: return {{-0.0008f, 0.018f, -1.252f * 1e-5f, -6.696f * 1e-8f, -1.437f * 1e-9f}};
    case 8: return {{-0.0025f, 0.0169f, -3.679f * 1e-5f, 6.7575f * 1e-7f, -4.1093f * 1e-9f}};
    case 9: return {{0.0026f, 0.0171f, 1.219f * 1e-5f, -2.7019f * 1e-7f, -9.5596f * 1e-10f}};
    case 10: return {{0.0f, 0.0166f, -1.1297f * 1e-5f, 1.3325f * 1e-7f, -2.015f * 1e-9f}};
    case 11: return {{0.0f, 0.0169f, -1.8189f * 1e-5f, 2.4828f * 1e-7f, -2.6403f * 1e-9f}};
    case 12:
    case 25: return {{-1.0317f * 1e-3f, 3.3102f * 1e-2f, -1.6306f * 1e-5f, 1.3047f * 1e-7f, -3.2436f * 1e-9f}};
    case 13: return {{-2.8074f * 1e-3f, 2.4317f * 1e-2f, -5.045f * 1e-5f, 1.1095f * 1e-6f, -8.8568f * 1e-9f}};
    case 31: return {{0.0f, 0.10392f, 1.8477f * 1e-5f, 3.6264f * 1e-8f, -2.2362f * 1e-8f}};
    default: return {{0.0007f, 0.0183f, 8.474f * 1e-6f, -5.955f * 1e-7f, 1.014f * 1e-9f}};
  }
}

// r(alpha), alpha in degrees, summed as ((k1 a + k0) + k2 a^2) + k3 a^3 + k4 a^4.
CVN_HOST_DEVICE inline float curveRadius(const float k[5], float a) {
  return (((k[1] * a + k[0]) + k[2] * a * a) + k[3] * a * a * a) + k[4] * a * a * a * a;
}

// Direction d rotated by the row-major R, then its angle from the lens axis
// (degrees) and its azimuth in the lens plane.
CVN_HOST_DEVICE inline void lensAngles(const float R[9], const float d[3], float& alpha, float& psi) {
  float r[3];
  cuda_cvn_template::rotateDirection(R, d, r);
  const float n = cuda_cvn_template::directionLength(r);
  float z = r[2] / n;
  z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
  alpha = static_cast<float>(static_cast<double>(acosf(z) * 180.0f) / 3.141592653589793);
  psi = atan2f(r[1] / n, r[0] / n);
}

CVN_HOST_DEVICE inline void panoramaDirection(float theta, float phi, float d[3]) {
  d[0] = sinf(theta) * cosf(phi);
  d[1] = sinf(theta) * sinf(phi);
  d[2] = cosf(theta);
}

// What one map generator does with a cell: left alone (outside the lens),
// given a lens position, or given (0, 0) because the position falls outside
// the image. A position of exactly (0, 0) is still a position.
enum class MapCell { kUnchanged, kWritten, kZeroed };

// Everything a lens map generator reads besides the cell.
struct LensMapSet {
  float cx = 0, cy = 0, scale = 1, fov = 0;
  float scaleX = 1, scaleY = 1;  // pixel maps: calibration to image
  int imgW = 0, imgH = 0;
  int offX = 0, offY = 0, W = 0, H = 0;
  LensCurve curve{};
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// kernel_getMapNorm: the normalised lens position of panorama cell (x, y) of
// the region; outside the lens the cell is left alone, outside the image (0, 0).
CVN_HOST_DEVICE inline MapCell mapNormCell(const LensMapSet& s, int x, int y, float out[2]) {
  const float theta =
      static_cast<float>(static_cast<double>(y + s.offY) * 3.141592653589793 / static_cast<double>(s.H - 1));
  const float phi = static_cast<float>(6.283185307179586 - static_cast<double>(x + s.offX) * 6.283185307179586 /
                                                               static_cast<double>(s.W));
  float d[3];
  panoramaDirection(theta, phi, d);
  float alpha, psi;
  lensAngles(s.R, d, alpha, psi);
  if (alpha > s.fov / 2 || alpha < 0.0f) return MapCell::kUnchanged;
  const float r = curveRadius(s.curve.k, alpha) * s.scale;
  const float u = (cosf(psi) * r + s.cx) / static_cast<float>(s.imgW);
  const float v = (sinf(psi) * r + s.cy) / static_cast<float>(s.imgH);
  const bool inside = u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f;
  out[0] = inside ? u : 0.0f;
  out[1] = inside ? v : 0.0f;
  return inside ? MapCell::kWritten : MapCell::kZeroed;
}

// The masked overload: every cell written, mask 255 where (u, v) is valid.
CVN_HOST_DEVICE inline unsigned char maskedMapNormCell(const LensMapSet& s, int x, int y, float out[2]) {
  if (mapNormCell(s, x, y, out) == MapCell::kWritten) return 255;
  out[0] = out[1] = 0.0f;
  return 0;
}

// The pixel position of direction d (after R) in the lens image, inside
// [0, imgW - 1) x [0, imgH - 1), else (0, 0); cells outside the lens stay.
CVN_HOST_DEVICE inline MapCell pixelLensCell(const LensMapSet& s, const float d[3], float out[2]) {
  float alpha, psi;
  lensAngles(s.R, d, alpha, psi);
  if (alpha > s.fov / 2 || alpha < 0.0f) return MapCell::kUnchanged;
  const float r = curveRadius(s.curve.k, alpha) * s.scale;
  const float sx = (cosf(psi) * r + s.cx) * s.scaleX;
  const float sy = (sinf(psi) * r + s.cy) * s.scaleY;
  const bool inside = sx >= 0.0f && sx < static_cast<float>(s.imgW - 1) && sy >= 0.0f &&
                      sy < static_cast<float>(s.imgH - 1);
  out[0] = inside ? sx : 0.0f;
  out[1] = inside ? sy : 0.0f;
  return inside ? MapCell::kWritten : MapCell::kZeroed;
}

// kernel_getMap: a panorama cell in pixel coordinates (theta over H rows).
CVN_HOST_DEVICE inline MapCell mapCell(const LensMapSet& s, int x, int y, float out[2]) {
  const float theta =
      static_cast<float>(static_cast<double>(y + s.offY) * 3.141592653589793 / static_cast<double>(s.H));
  const float phi = static_cast<float>(6.283185307179586 - static_cast<double>(x + s.offX) * 6.283185307179586 /
                                                               static_cast<double>(s.W));
  float d[3];
  panoramaDirection(theta, phi, d);
  return pixelLensCell(s, d, out);
}

// kernerl_getMapRect: pixel (x, y) of an outW x outH perspective view of
// focal length `focal`.
CVN_HOST_DEVICE inline MapCell mapRectCell(const LensMapSet& s, int x, int y, int outW, int outH, int focal,
                                           float out[2]) {
  const float d[3] = {-1.0f, static_cast<float>(static_cast<double>(2 * x - outW) / focal),
                      static_cast<float>(static_cast<double>(outH - 2 * y) / focal)};
  return pixelLensCell(s, d, out);
}

// kernel_getMapCube: the panorama position (pixels) that cell (x, y) of cube
// face `face` (0 .. 5) shows; R applies when `rotate`.
CVN_HOST_DEVICE inline void mapCubeCell(int x, int y, int S, int face, int W, int H, const float R[9], bool rotate,
                                        float out[2]) {
  const float a = static_cast<float>(static_cast<double>(2 * x - S) / S);
  const float b = static_cast<float>(static_cast<double>(S - 2 * y) / S);
  float d[3];
  switch (face) {
    case 0: d[0] = a; d[1] = 1; d[2] = b; break;
    case 1: d[0] = -a; d[1] = -1; d[2] = b; break;
    case 2: d[0] = b; d[1] = a; d[2] = 1; break;
    case 3: d[0] = -b; d[1] = a; d[2] = -1; break;
    case 4: d[0] = -1; d[1] = a; d[2] = b; break;
    default: d[0] = 1; d[1] = -a; d[2] = b; break;
  }
  const float n = cuda_cvn_template::directionLength(d);
  for (float& c : d) c /= n;
  if (rotate) {
    float r[3];
    cuda_cvn_template::rotateDirection(R, d, r);
    for (int i = 0; i < 3; ++i) d[i] = r[i];
  }
  const float z = d[2] < -1.0f ? -1.0f : (d[2] > 1.0f ? 1.0f : d[2]);
  const float theta = acosf(z), psi = atan2f(d[1], d[0]);
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  out[0] = fmodf(static_cast<float>(static_cast<double>(W) * (1.0 - psi / cuda_cvn_template::kTwoPi)) + w, w);
  out[1] = fmodf(h * theta / cuda_cvn_template::kPi, h);
}

// kernel_getRealMap: the source map sampled where the ray of table cell
// (x, y) meets the plane at `top` above (upper half) or `bottom` below,
// seen from `offset`.
CVN_HOST_DEVICE inline void realMapCell(const PlaneView<float, 2>& srcMap, const PlaneView<float, 4>& sphereTable,
                                        int x, int y, int W, int H, const float offset[3], float top, float bottom,
                                        float out[2]) {
  const float* d = sphereTable.at(y, x);
  const float h = static_cast<float>(y) / static_cast<float>(H - 1) < 0.5f ? top : bottom;
  const float k = h / fabsf(d[2]);
  float p[3] = {d[0] * k - offset[0], d[1] * k - offset[1], d[2] * k - offset[2]};
  const float n = cuda_cvn_template::directionLength(p);
  for (float& c : p) c /= n;
  float psi = atan2f(p[1], p[0]);
  if (psi < 0.0f) psi = static_cast<float>(static_cast<double>(psi) + 6.283185307179586);
  const float theta = acosf(p[2] < -1.0f ? -1.0f : (p[2] > 1.0f ? 1.0f : p[2]));
  float u = static_cast<float>(static_cast<double>(W) * (1.0 - static_cast<double>(psi) / 6.283185307179586));
  float v = static_cast<float>(static_cast<double>(H - 1) * static_cast<double>(theta) / 3.141592653589793);
  u = cuda_cvn_template::wrapColumn(u, W);
  const float lastY = static_cast<float>(H - 1);
  v = v < 0.0f ? 0.0f : (v > lastY ? lastY : v);
  cuda_cvn_template::wrapSample<2>(srcMap, u, v, W, out);
}

// kernel_getAlphaIndex: bit i set for every source whose alpha is positive.
CVN_HOST_DEVICE inline unsigned char alphaIndexBits(const PlaneView<float, 1>* alphas, int n, int x, int y,
                                                    unsigned char bits) {
  for (int i = 0; i < n && i < 8; ++i) {
    if (*alphas[i].at(y, x) > 0.0f) bits = static_cast<unsigned char>(bits | (1u << i));
  }
  return bits;
}

}  // namespace cvn::cuda_cvn

// The per-cell arithmetic of the CUDA seam alpha kernels, callable from the
// device and from the host: a lens's blend weight over the panorama from the
// direction table (a cylinder sector with a ramp, sphere halves bounded by
// rotated planes, and a ramp across the seam band of one row).
#pragma once

#include <cmath>

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn_template {

// acos or atan2 in degrees, the division by pi in double precision.
CVN_HOST_DEVICE inline float degreesOf(float radians) {
  return static_cast<float>(static_cast<double>(radians * 180.0f) / 3.141592653589793);
}
CVN_HOST_DEVICE inline float acosDegrees(float c) { return degreesOf(acosf(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c))); }
CVN_HOST_DEVICE inline float atan2Degrees(float y, float x) { return degreesOf(atan2f(y, x)); }
CVN_HOST_DEVICE inline float dot3(const float* r, const float* d) { return r[0] * d[0] + r[1] * d[1] + r[2] * d[2]; }

// kernel_getCylinderAlpha at cell (x, y) of a W x H table: a sector of
// 360 / n degrees around `centre` with a ramp of 2 * margin, nothing below
// 150 degrees of latitude, a narrower sector in the top cap.
CVN_HOST_DEVICE inline float cylinderAlpha(int x, int y, int W, int H, int n, const float d[3], float centre,
                                           float margin) {
  const float T = 180.0f / static_cast<float>(n), m = margin;
  const float lat = static_cast<float>(y) * 180.0f / static_cast<float>(H - 1);
  if (lat > 30.0f && lat < 150.0f) {
    const float lambda = fabsf(fmodf(360.0f - static_cast<float>(x) * 360.0f / static_cast<float>(W - 1) - centre, 360.0f));
    if (lambda < T - m) return 1.0f;
    if (lambda >= T + m) return 0.0f;
    return 1.0f - (lambda - (T - m)) / (2.0f * m);
  }
  if (lat >= 150.0f) return 0.0f;
  const float tan30 = sinf(kPi / 6.0f) / cosf(kPi / 6.0f);
  const float k = tan30 / d[2];
  const float mu = static_cast<float>(fmod(static_cast<double>(atan2Degrees(d[1] * k, d[0] * k - 0.5f)) + 360.0, 360.0));
  const float lambda = fabsf(fmodf(mu - centre, 360.0f));
  return lambda < T - m - 10.0f ? 1.0f : 0.0f;
}

// kernel_getMidSphereAlpha: 1 where the cell lies on A's side (longitudes
// 180 .. 360) or B's side (0 .. 180) within 90 - margin degrees; false where
// the cell keeps its value.
CVN_HOST_DEVICE inline bool midSphereAlpha(const float d[3], const float A[3], const float B[3], float lonOffset,
                                           float margin) {
  const float lambda =
      static_cast<float>(fmod(static_cast<double>(lonOffset) + static_cast<double>(atan2Degrees(d[1], d[0])) + 360.0, 360.0));
  const float a = acosDegrees(-dot3(A, d));
  if (lambda >= 180.0f && lambda <= 360.0f && a >= 0.0f && a <= 90.0f - margin) return true;
  const float b = acosDegrees(-dot3(B, d));
  return lambda >= 0.0f && lambda < 180.0f && b >= 0.0f && b <= 90.0f - margin;
}

// kernel_getMidSphereAlpha1: 1 beyond R1's plane and inside R2's (rows 1).
CVN_HOST_DEVICE inline bool midSphereAlpha1(const float d[3], const float R1[9], const float R2[9], float margin) {
  const float a1 = acosDegrees(dot3(R1 + 3, d)), a2 = acosDegrees(dot3(R2 + 3, d));
  return a1 >= 90.0f + margin && a2 <= 90.0f - margin;
}

// kernel_getLeftSphereAlpha0 (centre 270) and kernel_getRightSphereAlpha0
// (centre 90): 1 inside the lens's sector and the band around the seam plane.
CVN_HOST_DEVICE inline float sideSphereAlpha(const float d[3], const float R[9], float margin, int n, float centre) {
  const float t0 = dot3(R, d), t1 = dot3(R + 3, d);
  const float a = acosDegrees(-t0);
  const float lambda = fmodf(atan2Degrees(t1, t0) + 360.0f, 360.0f);
  const float half = 180.0f / static_cast<float>(n);
  return lambda + 0.00001f >= centre - half && lambda < centre + half && a > 90.0f - margin && a < 90.0f + margin
             ? 1.0f
             : 0.0f;
}

// kernel_getSphereAlpha1 over one whole row y (1 .. H - 2) of a W-column
// table: the longest of the first two runs of seam-band columns (a run
// touching both ends counts as one across the wrap) gets a ramp.
template <typename Table>
CVN_HOST_DEVICE inline void sphereAlpha1Row(const Table& directionAt, float* alphaRow, int W, const float R[9],
                                            float lonStart, float lonEnd, float margin, bool descending) {
  int starts[4], ends[4], runs = 0;
  bool inRun = false;
  for (int c = 0; c < W; ++c) {
    const float* d = directionAt(c);
    const float lambda = fmodf(atan2Degrees(-d[1], d[0]) + 360.0f, 360.0f);
    const bool inRange = lonStart <= lonEnd ? (lambda >= lonStart && lambda < lonEnd)
                                            : (lambda >= lonStart || lambda < lonEnd);
    bool band = false;
    if (inRange) {
      const float b = acosDegrees(dot3(R + 3, d));
      band = b >= 90.0f - margin && b <= 90.0f + margin;
    }
    if (band && !inRun) {
      if (runs == 4) break;  // room for four runs; only the first two are compared
      starts[runs] = c;
      ends[runs] = c;
      ++runs;
      inRun = true;
    } else if (band) {
      ends[runs - 1] = c;
    } else {
      inRun = false;
    }
  }
  if (runs == 0) return;
  if (runs >= 2 && starts[0] == 0 && ends[runs - 1] == W - 1) {
    starts[0] = starts[runs - 1];
    ends[0] = ends[0] + W;
    --runs;
  }
  int s = starts[0], e = ends[0];
  if (runs >= 2 && !(ends[0] - starts[0] > ends[1] - starts[1])) {
    s = starts[1];
    e = ends[1];
  }
  for (int c = s; c <= e; ++c) {
    const float t = static_cast<float>(c - s + 1) / static_cast<float>(e - s + 2);
    alphaRow[c % W] = descending ? 1.0f - t : t;
  }
}

}  // namespace cvn::cuda_cvn_template

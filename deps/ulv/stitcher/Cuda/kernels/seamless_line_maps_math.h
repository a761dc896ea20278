// The per-pixel arithmetic of the seamless module's map generators, callable
// from the device and from the host: the sphere pixel of every belt pixel
// (sphere-to-belt maps, a middle belt and the left and right belts of the
// seam), the belt pixel of every transition-band sphere pixel (their
// inverses), and the wrap-aware bend of a lens map along a flow given as two
// planes.
#pragma once

#include <cmath>

#include "Cuda/kernels/seamless_math.h"

namespace cvn::cuda_cvn_seamless {

// Which belt a generator lays out: its direction of rows and columns.
enum BeltSide { kMidBelt = 0, kLeftBelt = 1, kRightBelt = 2 };

constexpr double kDegreeToRadian = 0.017453292519943295;

// r = R v for a 3 x 3 rotation whose row i lies at R.data + i * R.step.
CVN_HOST_DEVICE inline void rotateByRows(const PlaneView<float, 1>& R, const float v[3], float r[3]) {
  for (int i = 0; i < 3; ++i) {
    const float* row = R.at(i, 0);
    r[i] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2];
  }
}

CVN_HOST_DEVICE inline void normalise(float r[3]) {
  const float n = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  for (int i = 0; i < 3; ++i) r[i] /= n;
}

// The sphere pixel (column, row of a sphereW x sphereH panorama) that belt
// pixel (x, y) shows: row y lies at (y * step + offset) degrees along the
// seam, column x at ((beltW - 1) / 2 - x) / scale across it.
CVN_HOST_DEVICE inline void sphere2LinePixel(int side, int x, int y, int sphereW, int sphereH, int beltW, float offset,
                                             float step, float scale, const PlaneView<float, 1>& R, float out[2]) {
  const double a = (static_cast<double>(y) * step + offset) * kDegreeToRadian;
  const float sa = static_cast<float>(sin(a)), ca = static_cast<float>(cos(a));
  const float t = (static_cast<float>(beltW - 1) / 2.0f - static_cast<float>(x)) / scale;
  float v[3];
  if (side == kLeftBelt) {
    v[0] = t, v[1] = -sa, v[2] = ca;
  } else if (side == kRightBelt) {
    v[0] = -t, v[1] = sa, v[2] = ca;
  } else {
    v[0] = sa, v[1] = t, v[2] = ca;
  }
  float n[3];
  rotateByRows(R, v, n);
  normalise(n);
  const float longitude = fmodf(3.0f * cuda_cvn_template::kTwoPi - atan2f(n[1], n[0]), cuda_cvn_template::kTwoPi);
  out[0] = static_cast<float>(sphereW) * longitude / cuda_cvn_template::kTwoPi;
  out[1] = static_cast<float>(sphereH - 1) * acosf(n[2]) / cuda_cvn_template::kPi;
}

// The belt pixel of the sphere direction d (its inverse, with the inverse
// rotation). False where the column or the row would be negative: the caller
// then clears the pixel's alpha.
CVN_HOST_DEVICE inline bool line2SpherePixel(int side, const float d[3], int beltW, float offset, float step,
                                             float scale, const PlaneView<float, 1>& R, float out[2]) {
  float n[3];
  rotateByRows(R, d, n);
  normalise(n);
  float across, along, t;
  if (side == kLeftBelt || side == kRightBelt) {
    across = side == kLeftBelt ? -n[1] : n[1];
    along = n[2];
    t = n[0] / sqrtf(n[1] * n[1] + n[2] * n[2]);
  } else {
    across = n[0];
    along = n[2];
    t = n[1] / sqrtf(n[0] * n[0] + n[2] * n[2]);
  }
  const float longitude =
      static_cast<float>(fmod(static_cast<double>(atan2f(across, along)) / kDegreeToRadian + 360.0, 360.0));
  const float middle = static_cast<float>(beltW - 1) / 2.0f;
  const float column = side == kRightBelt ? middle + t * scale : middle - t * scale;
  const float row = (longitude - offset) / step;
  if (!(column >= 0.0f && row >= 0.0f)) return false;
  out[0] = column;
  out[1] = row;
  return true;
}

// A lens map pixel inside the blend band (0 < alpha < 1) bent along a flow
// of two planes: flow sampled at the pixel's belt position, the position
// moved (1 - alpha) of the way along it, the table read there; columns wrap
// around the table, rows clamp. False when nothing is written.
CVN_HOST_DEVICE inline bool lineSphereMapWrapPixel(const PlaneView<float, 2>& table, const PlaneView<float, 1>& flowX,
                                                   const PlaneView<float, 1>& flowY, float alpha, const float p[2],
                                                   float out[2]) {
  if (!(alpha > 0.0f && alpha < 1.0f)) return false;
  float fx, fy;
  wrapClampSample<1>(flowX, p[0], p[1], &fx);
  wrapClampSample<1>(flowY, p[0], p[1], &fy);
  wrapClampSample<2>(table, p[0] + (1.0f - alpha) * fx, p[1] + (1.0f - alpha) * fy, out);
  return true;
}

}  // namespace cvn::cuda_cvn_seamless

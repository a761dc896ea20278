// The per-element arithmetic of the MLP fusion's all-GPU DCT solve, callable
// from the device and from the host: the orthonormal DCT-II along the rows,
// along the columns with the division by the eigenvalue map, the division on
// its own, the inverse pair (the second with the 8-bit result) and the two
// alpha blends.
#pragma once

#include <cmath>
#include <cstdint>

#include "hpc/host_device.h"
#include "image_fusion/mlp_fusion_cuda_math.h"

namespace ulv::mlp_cuda {

// c(k) of an orthonormal transform of n points: sqrt(1 / n) for k = 0, sqrt(2 / n) otherwise.
ULV_HOST_DEVICE inline float dctScale(int k, int n) {
  return sqrtf((k == 0 ? 1.0f : 2.0f) / static_cast<float>(n));
}

// cos(pi (2 i + 1) k / (2 n)).
ULV_HOST_DEVICE inline float dctCos(int i, int k, int n) {
  return cosf(3.14159265f * static_cast<float>((2 * i + 1) * k) / static_cast<float>(2 * n));
}

// Value (y, k) of the DCT-II of each row of `in`.
ULV_HOST_DEVICE inline void dctRowElement(const Gains& in, int y, int k, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = 0.0f;
  for (int n = 0; n < in.cols; ++n) {
    const float w = dctCos(n, k, in.cols);
    for (int c = 0; c < 3; ++c) out[c] += in.at(y, n)[c] * w;
  }
  for (int c = 0; c < 3; ++c) out[c] *= dctScale(k, in.cols);
}

// Value (k, x) of the DCT-II of each column of the row transform, divided by
// the eigenvalue map there.
ULV_HOST_DEVICE inline void dctColumnDivElement(const Gains& rows, const Plane& eigen, int k, int x, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = 0.0f;
  for (int m = 0; m < rows.rows; ++m) {
    const float w = dctCos(m, k, rows.rows);
    for (int c = 0; c < 3; ++c) out[c] += rows.at(m, x)[c] * w;
  }
  const float d = *eigen.at(k, x);
  for (int c = 0; c < 3; ++c) out[c] = out[c] * dctScale(k, rows.rows) / d;
}

ULV_HOST_DEVICE inline void divElement(const Gains& in, const Plane& eigen, int y, int x, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = in.at(y, x)[c] / *eigen.at(y, x);
}

// Value (y, n) of the inverse (DCT-III) of each row.
ULV_HOST_DEVICE inline void idctRowElement(const Gains& in, int y, int n, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = 0.0f;
  for (int k = 0; k < in.cols; ++k) {
    const float w = dctScale(k, in.cols) * dctCos(n, k, in.cols);
    for (int c = 0; c < 3; ++c) out[c] += in.at(y, k)[c] * w;
  }
}

// An 8-bit result: truncated toward zero within 0 .. 255.
ULV_HOST_DEVICE inline uint8_t truncToByte(float v) {
  return static_cast<uint8_t>(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v)));
}

// Value (m, x) of the inverse of each column, as 8-bit values.
ULV_HOST_DEVICE inline void idctColumnElement(const Gains& in, int m, int x, uint8_t out[3]) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < in.rows; ++k) {
    const float w = dctScale(k, in.rows) * dctCos(m, k, in.rows);
    for (int c = 0; c < 3; ++c) sum[c] += in.at(k, x)[c] * w;
  }
  for (int c = 0; c < 3; ++c) out[c] = truncToByte(sum[c]);
}

// alpha a + (1 - alpha) b per channel, truncated.
template <typename T>
ULV_HOST_DEVICE inline void alphaBlendElement(const T* a, const T* b, float alpha, uint8_t out[3]) {
  for (int c = 0; c < 3; ++c)
    out[c] = truncToByte(alpha * static_cast<float>(a[c]) + (1.0f - alpha) * static_cast<float>(b[c]));
}

}  // namespace ulv::mlp_cuda

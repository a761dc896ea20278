// The per-pixel arithmetic of the CUDA image matrix's kernels, callable from
// the device and from the host so that the CPU checks what the kernels
// compute: saturating arithmetic, the resize samplers, the separable
// Gaussian taps, depth conversion and the colour operations.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hpc/bilinear_mix.h"
#include "hpc/host_device.h"

namespace ulv::cumat_math {

// Value (x, y) of channel c of an image of `channels` interleaved values per
// pixel and rows of `pitch` bytes.
template <typename T>
ULV_HOST_DEVICE inline T* valueAt(void* data, size_t pitch, int x, int y, int channels, int c) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(data) + pitch * static_cast<size_t>(y)) +
         static_cast<size_t>(x) * channels + c;
}
template <typename T>
ULV_HOST_DEVICE inline T readValue(const void* data, size_t pitch, int x, int y, int channels, int c) {
  return reinterpret_cast<const T*>(static_cast<const unsigned char*>(data) + pitch * static_cast<size_t>(y))
      [static_cast<size_t>(x) * channels + c];
}

ULV_HOST_DEVICE inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A value stored into T: integers saturate to their range, floats pass.
template <typename T>
struct Saturate {
  ULV_HOST_DEVICE static T from(double v) { return static_cast<T>(v); }
};
template <>
struct Saturate<uint8_t> {
  ULV_HOST_DEVICE static uint8_t from(double v) {
    return static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
  }
};
template <>
struct Saturate<uint16_t> {
  ULV_HOST_DEVICE static uint16_t from(double v) {
    return static_cast<uint16_t>(v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v));
  }
};
template <>
struct Saturate<int16_t> {
  ULV_HOST_DEVICE static int16_t from(double v) {
    return static_cast<int16_t>(v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v));
  }
};

// To the nearest integer, halves away from zero.
ULV_HOST_DEVICE inline double roundHalfAway(double v) { return v < 0.0 ? -floor(-v + 0.5) : floor(v + 0.5); }

// The arithmetic of one value: integers exact, then saturated; floats plain.
enum class Arith { kAdd, kSubtract, kMultiply };

template <typename T>
ULV_HOST_DEVICE inline T arith(Arith op, T a, T b) {
  const double x = static_cast<double>(a), y = static_cast<double>(b);
  const double r = op == Arith::kAdd ? x + y : (op == Arith::kSubtract ? x - y : x * y);
  return Saturate<T>::from(r);
}
template <>
ULV_HOST_DEVICE inline float arith<float>(Arith op, float a, float b) {
  return op == Arith::kAdd ? a + b : (op == Arith::kSubtract ? a - b : a * b);
}

// Depth conversion of one value: float sources round halves away from zero,
// every integer result saturates.
template <typename S, typename D>
ULV_HOST_DEVICE inline D convertValue(S v) {
  return Saturate<D>::from(static_cast<double>(v));
}
template <>
ULV_HOST_DEVICE inline uint8_t convertValue<float, uint8_t>(float v) {
  return Saturate<uint8_t>::from(roundHalfAway(v));
}
template <>
ULV_HOST_DEVICE inline uint16_t convertValue<float, uint16_t>(float v) {
  return Saturate<uint16_t>::from(roundHalfAway(v));
}

// Luma weights (ITU-R BT.709) of a three-channel pixel, red first for code 1
// and blue first for code 2.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

template <typename T>
ULV_HOST_DEVICE inline T greyValue(const T p[3], bool redFirst) {
  const float w0 = redFirst ? kLumaR : kLumaB, w2 = redFirst ? kLumaB : kLumaR;
  const float g = w0 * static_cast<float>(p[0]) + kLumaG * static_cast<float>(p[1]) + w2 * static_cast<float>(p[2]);
  return Saturate<T>::from(static_cast<double>(g) + 0.5);
}
template <>
ULV_HOST_DEVICE inline float greyValue<float>(const float p[3], bool redFirst) {
  const float w0 = redFirst ? kLumaR : kLumaB, w2 = redFirst ? kLumaB : kLumaR;
  return w0 * p[0] + kLumaG * p[1] + w2 * p[2];
}

// One pass of the separable Gaussian at (x, y): `taps` weights centred on the
// pixel along x (horizontal) or y, the edge pixel repeated outside.
template <typename T>
ULV_HOST_DEVICE inline float gaussianTapSum(const void* src, size_t pitch, int x, int y, int width, int height,
                                            int channels, int c, const float* weights, int taps, bool horizontal) {
  const int r = taps / 2;
  float sum = 0.0f;
  for (int i = 0; i < taps; ++i) {
    const int xi = horizontal ? clampInt(x + i - r, 0, width - 1) : x;
    const int yi = horizontal ? y : clampInt(y + i - r, 0, height - 1);
    sum = fmaf(weights[i], static_cast<float>(readValue<T>(src, pitch, xi, yi, channels, c)), sum);
  }
  return sum;
}

// The stored result of a tap sum: 8- and 16-bit values truncated toward zero
// (the own filter) or rounded to nearest (the fixed-mask filter), floats as summed.
template <typename T>
ULV_HOST_DEVICE inline T storeTapSum(float sum, bool round) {
  return Saturate<T>::from(static_cast<double>(round ? sum + 0.5f : sum));
}
template <>
ULV_HOST_DEVICE inline float storeTapSum<float>(float sum, bool) {
  return sum;
}

// Resize samplers: destination pixel (x, y) of a resize from src (sw x sh)
// to (dw x dh), channel c.
enum class ResizeMode { kLinear, kNearest, kLanczos, kSuper };

template <typename T>
ULV_HOST_DEVICE inline float linearResizeValue(const void* src, size_t pitch, int sw, int sh, int dw, int dh,
                                               int channels, int x, int y, int c) {
  float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
  float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
  sx = sx < 0.0f ? 0.0f : sx;
  sy = sy < 0.0f ? 0.0f : sy;
  const int x0 = clampInt(static_cast<int>(sx), 0, sw - 1), y0 = clampInt(static_cast<int>(sy), 0, sh - 1);
  const int x1 = x0 + 1 < sw ? x0 + 1 : sw - 1, y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
  const float fx = sx - static_cast<float>(x0) > 1.0f ? 1.0f : sx - static_cast<float>(x0);
  const float fy = sy - static_cast<float>(y0) > 1.0f ? 1.0f : sy - static_cast<float>(y0);
  return BilinearMix(static_cast<float>(readValue<T>(src, pitch, x0, y0, channels, c)),
                     static_cast<float>(readValue<T>(src, pitch, x1, y0, channels, c)),
                     static_cast<float>(readValue<T>(src, pitch, x0, y1, channels, c)),
                     static_cast<float>(readValue<T>(src, pitch, x1, y1, channels, c)), fx, fy);
}

template <typename T>
ULV_HOST_DEVICE inline float nearestResizeValue(const void* src, size_t pitch, int sw, int sh, int dw, int dh,
                                                int channels, int x, int y, int c) {
  const int sx = clampInt(static_cast<int>(floorf(static_cast<float>(x) * sw / dw)), 0, sw - 1);
  const int sy = clampInt(static_cast<int>(floorf(static_cast<float>(y) * sh / dh)), 0, sh - 1);
  return static_cast<float>(readValue<T>(src, pitch, sx, sy, channels, c));
}

// Eight-tap Lanczos window (a = 4) around the pixel-centre position.
ULV_HOST_DEVICE inline void lanczosWeights(float f, float w[8]) {
  const float pi = 3.14159265358979f;
  float sum = 0.0f;
  for (int t = 0; t < 8; ++t) {
    const float d = static_cast<float>(t - 3) - f;
    float v = 1.0f;
    if (fabsf(d) > 1e-6f) {
      const float p = pi * d;
      v = 4.0f * sinf(p) * sinf(p / 4.0f) / (p * p);
    }
    w[t] = v;
    sum += v;
  }
  for (int t = 0; t < 8; ++t) w[t] /= sum;
}

template <typename T>
ULV_HOST_DEVICE inline float lanczosResizeValue(const void* src, size_t pitch, int sw, int sh, int dw, int dh,
                                                int channels, int x, int y, int c) {
  const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
  const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
  const int x0 = static_cast<int>(floorf(sx)), y0 = static_cast<int>(floorf(sy));
  float wx[8], wy[8];
  lanczosWeights(sx - static_cast<float>(x0), wx);
  lanczosWeights(sy - static_cast<float>(y0), wy);
  float sum = 0.0f;
  for (int j = 0; j < 8; ++j) {
    const int yy = clampInt(y0 + j - 3, 0, sh - 1);
    float row = 0.0f;
    for (int i = 0; i < 8; ++i) {
      row += wx[i] * static_cast<float>(readValue<T>(src, pitch, clampInt(x0 + i - 3, 0, sw - 1), yy, channels, c));
    }
    sum += wy[j] * row;
  }
  return sum;
}

// The mean of the source area a destination pixel covers (fractional edges
// weighted by their share); upscaling falls back to the linear sampler.
template <typename T>
ULV_HOST_DEVICE inline float superResizeValue(const void* src, size_t pitch, int sw, int sh, int dw, int dh,
                                              int channels, int x, int y, int c) {
  if (sw < dw || sh < dh) return linearResizeValue<T>(src, pitch, sw, sh, dw, dh, channels, x, y, c);
  const float kx = static_cast<float>(sw) / dw, ky = static_cast<float>(sh) / dh;
  const float x0 = x * kx, x1 = x0 + kx, y0 = y * ky, y1 = y0 + ky;
  float sum = 0.0f, area = 0.0f;
  for (int yy = static_cast<int>(floorf(y0)); yy < y1 && yy < sh; ++yy) {
    const float hy = fminf(y1, yy + 1.0f) - fmaxf(y0, static_cast<float>(yy));
    for (int xx = static_cast<int>(floorf(x0)); xx < x1 && xx < sw; ++xx) {
      const float hx = fminf(x1, xx + 1.0f) - fmaxf(x0, static_cast<float>(xx));
      const float w = hx * hy;
      if (w <= 0.0f) continue;
      sum += w * static_cast<float>(readValue<T>(src, pitch, xx, yy, channels, c));
      area += w;
    }
  }
  return area > 0.0f ? sum / area : 0.0f;
}

template <typename T>
ULV_HOST_DEVICE inline float resizeValue(ResizeMode mode, const void* src, size_t pitch, int sw, int sh, int dw,
                                         int dh, int channels, int x, int y, int c) {
  switch (mode) {
    case ResizeMode::kNearest: return nearestResizeValue<T>(src, pitch, sw, sh, dw, dh, channels, x, y, c);
    case ResizeMode::kLanczos: return lanczosResizeValue<T>(src, pitch, sw, sh, dw, dh, channels, x, y, c);
    case ResizeMode::kSuper: return superResizeValue<T>(src, pitch, sw, sh, dw, dh, channels, x, y, c);
    default: return linearResizeValue<T>(src, pitch, sw, sh, dw, dh, channels, x, y, c);
  }
}

// A resized value stored into T: integers rounded to nearest and saturated.
template <typename T>
ULV_HOST_DEVICE inline T storeResized(float v) {
  return Saturate<T>::from(roundHalfAway(v));
}
template <>
ULV_HOST_DEVICE inline float storeResized<float>(float v) {
  return v;
}

}  // namespace ulv::cumat_math

// Patch costs of the dense inverse search: a patch of the first image against
// the bilinearly warped bordered second image, optionally counting only pixels
// that both validity masks mark.
#pragma once

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace ulv::flow {

constexpr float kPatchINF = 1e10f;
constexpr float kPatchEPS = 0.001f;

// The fractional origin of a candidate in the bordered second image.
struct WarpOrigin {
  int row = 0, col = 0;
  float w00 = 0, w01 = 0, w10 = 0, w11 = 0;
};

// The bound comes first in each clamp, so that a NaN candidate lands on the
// lower edge instead of reaching the integer origin.
inline WarpOrigin warpOrigin(int i, int j, float u, float v, int border, int patch, int w,
                             int h) {
  const float row = std::min(static_cast<float>(border + h - 1),
                             std::max(static_cast<float>(border - patch + 1),
                                      static_cast<float>(i) + v + static_cast<float>(border)));
  const float col = std::min(static_cast<float>(border + w - 1),
                             std::max(static_cast<float>(border - patch + 1),
                                      static_cast<float>(j) + u + static_cast<float>(border)));
  WarpOrigin o;
  const float fr = row - std::floor(row), fc = col - std::floor(col);
  o.w00 = (1.0f - fr) * (1.0f - fc);
  o.w01 = (1.0f - fr) * fc;
  o.w10 = fr * (1.0f - fc);
  o.w11 = fr * fc;
  o.row = static_cast<int>(row);
  o.col = static_cast<int>(col);
  return o;
}

// The patch and the pointers a cost needs; mask pointers are null when unused.
// With both masks in use, a patch counts only when the first mask at its
// pixel origin and the bordered second mask at its integer origin are set.
inline bool isPatchOriginValid(const cv::Mat& mask0, const cv::Mat& mask1Ext, int i, int j, const WarpOrigin& o) {
  return mask0.at<uint8_t>(i, j) != 0 && mask1Ext.at<uint8_t>(o.row, o.col) != 0;
}

struct PatchView {
  const uint8_t* I0 = nullptr;  // first image at the patch origin
  int I0step = 0;
  const uint8_t* I1 = nullptr;  // bordered second image at the integer origin
  int I1step = 0;
  const int16_t* Ix = nullptr;  // gradients at the patch origin (step I0step)
  const int16_t* Iy = nullptr;
  const uint8_t* mask0 = nullptr;  // first mask at the origin (step I0step)
  const uint8_t* mask1 = nullptr;  // bordered second mask at the integer origin (step I1step)
  float w00 = 0, w01 = 0, w10 = 0, w11 = 0;
  int patch = 8;
};

inline float warpedResidual(const PatchView& v, int r, int c) {
  const uint8_t* a = v.I1 + r * v.I1step + c;
  const uint8_t* b = a + v.I1step;
  return v.w00 * a[0] + v.w01 * a[1] + v.w10 * b[0] + v.w11 * b[1] -
         static_cast<float>(v.I0[r * v.I0step + c]);
}

inline bool pixelValid(const PatchView& v, int r, int c) {
  return v.mask0[r * v.I0step + c] != 0 && v.mask1[r * v.I1step + c] != 0;
}

template <int P>
inline void sumResiduals(const PatchView& v, float& sum, float& sumSq) {
  const int p = P > 0 ? P : v.patch;
  float s = 0, q = 0;
  for (int r = 0; r < p; ++r) {
    const uint8_t* a = v.I1 + r * v.I1step;
    const uint8_t* b = a + v.I1step;
    const uint8_t* z = v.I0 + r * v.I0step;
    for (int c = 0; c < p; ++c) {
      const float d = v.w00 * a[c] + v.w01 * a[c + 1] + v.w10 * b[c] + v.w11 * b[c + 1] -
                      static_cast<float>(z[c]);
      s += d;
      q += d * d;
    }
  }
  sum = s;
  sumSq = q;
}

inline void sumResidualsMasked(const PatchView& v, float& sum, float& sumSq, int& n) {
  float s = 0, q = 0;
  int count = 0;
  for (int r = 0; r < v.patch; ++r)
    for (int c = 0; c < v.patch; ++c) {
      if (!pixelValid(v, r, c)) continue;
      const float d = warpedResidual(v, r, c);
      s += d;
      q += d * d;
      ++count;
    }
  sum = s;
  sumSq = q;
  n = count;
}

#if CV_SIMD128
// Four-lane paths for 8 x 8 patches: the same sums, partial per lane.
struct Lanes8 {
  cv::v_float32x4 lo, hi;
};

inline Lanes8 loadLanes8(const uint8_t* p) {
  cv::v_uint32x4 a, b;
  cv::v_expand(cv::v_load_expand(p), a, b);
  return {cv::v_cvt_f32(cv::v_reinterpret_as_s32(a)), cv::v_cvt_f32(cv::v_reinterpret_as_s32(b))};
}

inline Lanes8 loadLanes8(const int16_t* p) {
  cv::v_int32x4 a, b;
  cv::v_expand(cv::v_load(p), a, b);
  return {cv::v_cvt_f32(a), cv::v_cvt_f32(b)};
}

// Calls body(row, dLo, dHi) with the residuals of each patch row.
template <typename Body>
inline void forResidualRows8(const PatchView& v, const Body& body) {
  const cv::v_float32x4 w00 = cv::v_setall_f32(v.w00), w01 = cv::v_setall_f32(v.w01);
  const cv::v_float32x4 w10 = cv::v_setall_f32(v.w10), w11 = cv::v_setall_f32(v.w11);
  Lanes8 a0 = loadLanes8(v.I1), a1 = loadLanes8(v.I1 + 1);
  for (int r = 0; r < 8; ++r) {
    const uint8_t* next = v.I1 + (r + 1) * v.I1step;
    const Lanes8 b0 = loadLanes8(next), b1 = loadLanes8(next + 1);
    const Lanes8 z = loadLanes8(v.I0 + r * v.I0step);
    const cv::v_float32x4 dLo = w00 * a0.lo + w01 * a1.lo + w10 * b0.lo + w11 * b1.lo - z.lo;
    const cv::v_float32x4 dHi = w00 * a0.hi + w01 * a1.hi + w10 * b0.hi + w11 * b1.hi - z.hi;
    body(r, dLo, dHi);
    a0 = b0;
    a1 = b1;
  }
}

template <>
inline void sumResiduals<8>(const PatchView& v, float& sum, float& sumSq) {
  cv::v_float32x4 s = cv::v_setzero_f32(), q = cv::v_setzero_f32();
  forResidualRows8(v, [&](int, const cv::v_float32x4& lo, const cv::v_float32x4& hi) {
    s += lo + hi;
    q += lo * lo + hi * hi;
  });
  sum = cv::v_reduce_sum(s);
  sumSq = cv::v_reduce_sum(q);
}
#endif

inline void sumResiduals(const PatchView& v, float& sum, float& sumSq) {
  if (v.patch == 8)
    sumResiduals<8>(v, sum, sumSq);
  else
    sumResiduals<0>(v, sum, sumSq);
}

inline float computeSSD(const PatchView& v) {
  float s, q;
  if (v.mask0 && v.mask1) {
    int n;
    sumResidualsMasked(v, s, q, n);
    return n == 0 ? kPatchINF : q;
  }
  sumResiduals(v, s, q);
  return q;
}

inline float computeSSDMeanNorm(const PatchView& v) {
  float s, q;
  if (v.mask0 && v.mask1) {
    int n;
    sumResidualsMasked(v, s, q, n);
    return n == 0 ? kPatchINF : q - s * s / static_cast<float>(n);
  }
  sumResiduals(v, s, q);
  return q - s * s / static_cast<float>(v.patch * v.patch);
}

// Residual sums plus the residual-weighted gradient sums of one descent step.
template <int P>
inline void stepSums(const PatchView& v, float& sum, float& sumSq, float& gx, float& gy) {
  const int p = P > 0 ? P : v.patch;
  float s = 0, q = 0, x = 0, y = 0;
  for (int r = 0; r < p; ++r) {
    const uint8_t* a = v.I1 + r * v.I1step;
    const uint8_t* b = a + v.I1step;
    const uint8_t* z = v.I0 + r * v.I0step;
    const int16_t* ix = v.Ix + r * v.I0step;
    const int16_t* iy = v.Iy + r * v.I0step;
    for (int c = 0; c < p; ++c) {
      const float d = v.w00 * a[c] + v.w01 * a[c + 1] + v.w10 * b[c] + v.w11 * b[c + 1] -
                      static_cast<float>(z[c]);
      s += d;
      q += d * d;
      x += d * static_cast<float>(ix[c]);
      y += d * static_cast<float>(iy[c]);
    }
  }
  sum = s;
  sumSq = q;
  gx = x;
  gy = y;
}

#if CV_SIMD128
template <>
inline void stepSums<8>(const PatchView& v, float& sum, float& sumSq, float& gx, float& gy) {
  cv::v_float32x4 s = cv::v_setzero_f32(), q = cv::v_setzero_f32();
  cv::v_float32x4 x = cv::v_setzero_f32(), y = cv::v_setzero_f32();
  forResidualRows8(v, [&](int r, const cv::v_float32x4& lo, const cv::v_float32x4& hi) {
    const Lanes8 ix = loadLanes8(v.Ix + r * v.I0step);
    const Lanes8 iy = loadLanes8(v.Iy + r * v.I0step);
    s += lo + hi;
    q += lo * lo + hi * hi;
    x += lo * ix.lo + hi * ix.hi;
    y += lo * iy.lo + hi * iy.hi;
  });
  sum = cv::v_reduce_sum(s);
  sumSq = cv::v_reduce_sum(q);
  gx = cv::v_reduce_sum(x);
  gy = cv::v_reduce_sum(y);
}
#endif

inline int stepSumsMasked(const PatchView& v, float& sum, float& sumSq, float& gx, float& gy) {
  float s = 0, q = 0, x = 0, y = 0;
  int n = 0;
  for (int r = 0; r < v.patch; ++r)
    for (int c = 0; c < v.patch; ++c) {
      if (!pixelValid(v, r, c)) continue;
      const float d = warpedResidual(v, r, c);
      s += d;
      q += d * d;
      x += d * static_cast<float>(v.Ix[r * v.I0step + c]);
      y += d * static_cast<float>(v.Iy[r * v.I0step + c]);
      ++n;
    }
  sum = s;
  sumSq = q;
  gx = x;
  gy = y;
  return n;
}

inline int stepSumsAny(const PatchView& v, float& s, float& q, float& gx, float& gy) {
  if (v.mask0 && v.mask1) return stepSumsMasked(v, s, q, gx, gy);
  if (v.patch == 8)
    stepSums<8>(v, s, q, gx, gy);
  else
    stepSums<0>(v, s, q, gx, gy);
  return v.patch * v.patch;
}

inline float processPatch(const PatchView& v, float& dUx, float& dUy) {
  float s, q, gx, gy;
  const int n = stepSumsAny(v, s, q, gx, gy);
  if (n == 0) {
    dUx = dUy = 0;
    return kPatchINF;
  }
  dUx = gx;
  dUy = gy;
  return q;
}

// xSum, ySum: the unmasked gradient sums of the whole patch.
inline float processPatchMeanNorm(const PatchView& v, float& dUx, float& dUy, float xSum,
                                  float ySum) {
  float s, q, gx, gy;
  const int n = stepSumsAny(v, s, q, gx, gy);
  if (n == 0) {
    dUx = dUy = 0;
    return kPatchINF;
  }
  const float nf = static_cast<float>(n);
  dUx = gx - s * xSum / nf;
  dUy = gy - s * ySum / nf;
  return q - s * s / nf;
}

}  // namespace ulv::flow

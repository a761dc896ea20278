// Mean-normalised patch costs with validity masks and texture weights.
#pragma once

#include "dis_flow/patch_kernels.h"

namespace ulv::flow {
namespace fds_detail {

inline PatchView patchView(const uint8_t* I0, const uint8_t* I1, const uint8_t* mask0,
                           const uint8_t* mask1, int I0step, int I1step, float w00, float w01,
                           float w10, float w11, int patch_size) {
  PatchView v;
  v.I0 = I0;
  v.I1 = I1;
  v.mask0 = mask0;
  v.mask1 = mask1;
  v.I0step = I0step;
  v.I1step = I1step;
  v.w00 = w00;
  v.w01 = w01;
  v.w10 = w10;
  v.w11 = w11;
  v.patch = patch_size;
  return v;
}

// Sums over the pixels both masks mark (all pixels without masks); with a
// weight map each residual is scaled by factor times the pixel's weight.
inline int weightedSums(const PatchView& v, const float* weight, float factor, bool withGradients,
                        float& s, float& q, float& gx, float& gy) {
  s = q = gx = gy = 0;
  int n = 0;
  const bool masked = v.mask0 && v.mask1;
  for (int r = 0; r < v.patch; ++r)
    for (int c = 0; c < v.patch; ++c) {
      if (masked && !pixelValid(v, r, c)) continue;
      float d = warpedResidual(v, r, c);
      if (weight) d *= factor * weight[r * v.I0step + c];
      s += d;
      q += d * d;
      if (withGradients) {
        gx += d * static_cast<float>(v.Ix[r * v.I0step + c]);
        gy += d * static_cast<float>(v.Iy[r * v.I0step + c]);
      }
      ++n;
    }
  return n;
}

}  // namespace fds_detail

// Masks and weight map are null when unused; the weight map has the step of I0.
// With masks or weights at least patch_size + 1 used pixels are needed for a
// finite cost.
inline float computeSSDMeanNormWeighted(const uint8_t* I0, const uint8_t* I1,
                                        const uint8_t* mask0, const uint8_t* mask1,
                                        const float* weight, float weightFactor, int I0step,
                                        int I1step, float w00, float w01, float w10, float w11,
                                        int patch_size) {
  const PatchView v =
      fds_detail::patchView(I0, I1, mask0, mask1, I0step, I1step, w00, w01, w10, w11, patch_size);
  if ((mask0 && mask1) || weight) {
    float s, q, gx, gy;
    const int n = fds_detail::weightedSums(v, weight, weightFactor, false, s, q, gx, gy);
    return n > patch_size ? q - s * s / static_cast<float>(n) : kPatchINF;
  }
  return computeSSDMeanNorm(v);
}

// I0x, I0y: the level gradients at the patch origin (step I0step); xSum, ySum:
// the patch's unmasked, unweighted gradient sums.
inline float processPatchMeanNormWeighted(const uint8_t* I0, const uint8_t* I1,
                                          const uint8_t* mask0, const uint8_t* mask1,
                                          const float* weight, float weightFactor, int I0step,
                                          int I1step, float w00, float w01, float w10, float w11,
                                          int patch_size, const int16_t* I0x, const int16_t* I0y,
                                          float xSum, float ySum, float& dUx, float& dUy) {
  PatchView v =
      fds_detail::patchView(I0, I1, mask0, mask1, I0step, I1step, w00, w01, w10, w11, patch_size);
  v.Ix = I0x;
  v.Iy = I0y;
  if ((mask0 && mask1) || weight) {
    float s, q, gx, gy;
    const int n = fds_detail::weightedSums(v, weight, weightFactor, true, s, q, gx, gy);
    if (n == 0) {
      dUx = dUy = 0;
      return kPatchINF;
    }
    const float nf = static_cast<float>(n);
    dUx = gx - s * xSum / nf;
    dUy = gy - s * ySum / nf;
    return q - s * s / nf;
  }
  return processPatchMeanNorm(v, dUx, dUy, xSum, ySum);
}

}  // namespace ulv::flow

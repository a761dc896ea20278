// Mean-normalised patch costs with validity masks and texture weights.
#pragma once

#include "dis_flow/patch_kernels.h"

namespace ulv::flow {

// weight: the texture weight map at the patch origin (step view.I0step), or null.
struct WeightedPatch {
  const float* weight = nullptr;
  float factor = 0.0f;
};

inline int weightedSums(const PatchView& v, const WeightedPatch& wp, bool withGradients,
                        float& s, float& q, float& gx, float& gy) {
  s = q = gx = gy = 0;
  int n = 0;
  const bool masked = v.mask0 && v.mask1;
  for (int r = 0; r < v.patch; ++r)
    for (int c = 0; c < v.patch; ++c) {
      if (masked && !pixelValid(v, r, c)) continue;
      float d = warpedResidual(v, r, c);
      if (wp.weight) d *= wp.factor * wp.weight[r * v.I0step + c];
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

// At least patch + 1 valid pixels are needed for a finite cost.
inline float computeSSDMeanNormWeighted(const PatchView& v, const WeightedPatch& wp) {
  if ((v.mask0 && v.mask1) || wp.weight) {
    float s, q, gx, gy;
    const int n = weightedSums(v, wp, false, s, q, gx, gy);
    return n > v.patch ? q - s * s / static_cast<float>(n) : kPatchINF;
  }
  return computeSSDMeanNorm(v);
}

inline float processPatchMeanNormWeighted(const PatchView& v, const WeightedPatch& wp,
                                          float& dUx, float& dUy, float xSum, float ySum) {
  if ((v.mask0 && v.mask1) || wp.weight) {
    float s, q, gx, gy;
    const int n = weightedSums(v, wp, true, s, q, gx, gy);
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

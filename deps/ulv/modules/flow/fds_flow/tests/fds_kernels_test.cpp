#include "fds_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ulv::flow {
namespace {

constexpr int kPatch = 8;
constexpr int kStep0 = 12;  // first image and weight map
constexpr int kStep1 = 14;  // bordered second image

struct KernelFixture {
  std::vector<uint8_t> I0 = std::vector<uint8_t>(kStep0 * kStep0);
  std::vector<uint8_t> I1 = std::vector<uint8_t>(kStep1 * kStep1);
  std::vector<uint8_t> mask0 = std::vector<uint8_t>(kStep0 * kStep0, 255);
  std::vector<uint8_t> mask1 = std::vector<uint8_t>(kStep1 * kStep1, 255);
  std::vector<float> weight = std::vector<float>(kStep0 * kStep0);
  std::vector<int16_t> Ix = std::vector<int16_t>(kStep0 * kStep0);
  std::vector<int16_t> Iy = std::vector<int16_t>(kStep0 * kStep0);
  float w[4] = {0.42f, 0.18f, 0.28f, 0.12f};

  KernelFixture() {
    for (int i = 0; i < kStep0 * kStep0; ++i) {
      I0[i] = static_cast<uint8_t>((i * 37) % 251);
      weight[i] = 0.25f + static_cast<float>(i % 7) * 0.5f;
      Ix[i] = static_cast<int16_t>((i * 13) % 41 - 20);
      Iy[i] = static_cast<int16_t>((i * 29) % 37 - 18);
    }
    for (int i = 0; i < kStep1 * kStep1; ++i) I1[i] = static_cast<uint8_t>((i * 53 + 11) % 253);
  }

  // Direct double-precision sums of the weighted residuals over the used pixels.
  struct Sums {
    double s = 0, q = 0, gx = 0, gy = 0;
    int n = 0;
  };
  Sums direct(bool masks, const float* wmap, float factor) const {
    Sums r;
    for (int y = 0; y < kPatch; ++y)
      for (int x = 0; x < kPatch; ++x) {
        if (masks && (mask0[y * kStep0 + x] == 0 || mask1[y * kStep1 + x] == 0)) continue;
        double d = w[0] * I1[y * kStep1 + x] + w[1] * I1[y * kStep1 + x + 1] +
                   w[2] * I1[(y + 1) * kStep1 + x] + w[3] * I1[(y + 1) * kStep1 + x + 1] -
                   I0[y * kStep0 + x];
        if (wmap) d *= static_cast<double>(factor) * wmap[y * kStep0 + x];
        r.s += d;
        r.q += d * d;
        r.gx += d * Ix[y * kStep0 + x];
        r.gy += d * Iy[y * kStep0 + x];
        ++r.n;
      }
    return r;
  }

  float cost(bool masks, bool weighted, float factor) const {
    return computeSSDMeanNormWeighted(I0.data(), I1.data(), masks ? mask0.data() : nullptr,
                                      masks ? mask1.data() : nullptr,
                                      weighted ? weight.data() : nullptr, factor, kStep0, kStep1,
                                      w[0], w[1], w[2], w[3], kPatch);
  }
  float step(bool masks, bool weighted, float factor, float xSum, float ySum, float& dUx,
             float& dUy) const {
    return processPatchMeanNormWeighted(
        I0.data(), I1.data(), masks ? mask0.data() : nullptr, masks ? mask1.data() : nullptr,
        weighted ? weight.data() : nullptr, factor, kStep0, kStep1, w[0], w[1], w[2], w[3], kPatch,
        Ix.data(), Iy.data(), xSum, ySum, dUx, dUy);
  }
};

// The kernels against the sums written out directly, for every selection of
// masks and weights; holes in the masks leave more than patch_size pixels.
TEST(FDSKernels, MatchDirectSums) {
  KernelFixture f;
  for (int k = 0; k < 20; ++k) f.mask0[(k * 7) % kPatch * kStep0 + (k * 3) % kPatch] = 0;
  for (int k = 0; k < 9; ++k) f.mask1[(k * 5) % kPatch * kStep1 + (k * 11) % kPatch] = 0;
  const float xSum = 57.0f, ySum = -31.0f, factor = 0.125f;
  struct Case {
    bool masks, weighted;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    const auto ref = f.direct(c.masks, c.weighted ? f.weight.data() : nullptr, factor);
    const double n = c.masks || c.weighted ? ref.n : kPatch * kPatch;
    const double cost = ref.q - ref.s * ref.s / n;
    const double tol = 1e-4 * (1.0 + std::fabs(ref.q));
    EXPECT_NEAR(f.cost(c.masks, c.weighted, factor), cost, tol) << c.masks << c.weighted;
    float dUx = 0, dUy = 0;
    EXPECT_NEAR(f.step(c.masks, c.weighted, factor, xSum, ySum, dUx, dUy), cost, tol);
    EXPECT_NEAR(dUx, ref.gx - ref.s * xSum / n, 1e-3 * (1.0 + std::fabs(ref.gx)));
    EXPECT_NEAR(dUy, ref.gy - ref.s * ySum / n, 1e-3 * (1.0 + std::fabs(ref.gy)));
  }
}

// patch_size valid pixels are too few for a cost, not for a descent step.
TEST(FDSKernels, PatchSizeValidPixelsGiveNoCostButAStep) {
  KernelFixture f;
  std::fill(f.mask0.begin(), f.mask0.end(), 0);
  for (int x = 0; x < kPatch; ++x) f.mask0[3 * kStep0 + x] = 255;
  EXPECT_EQ(f.cost(true, false, 0), kPatchINF);
  float dUx = 0, dUy = 0;
  const float c = f.step(true, false, 0, 10.0f, 10.0f, dUx, dUy);
  EXPECT_LT(c, kPatchINF);
  EXPECT_TRUE(std::isfinite(dUx) && std::isfinite(dUy));

  f.mask0[5 * kStep0 + 2] = 255;  // one more pixel gives a cost
  EXPECT_LT(f.cost(true, false, 0), kPatchINF);

  std::fill(f.mask0.begin(), f.mask0.end(), 0);
  EXPECT_EQ(f.step(true, false, 0, 10.0f, 10.0f, dUx, dUy), kPatchINF);
  EXPECT_EQ(dUx, 0.0f);
  EXPECT_EQ(dUy, 0.0f);
}

// A weight factor of 0 (a patch whose weight sum is not positive) zeroes every
// residual, so the cost is 0.
TEST(FDSKernels, ZeroWeightFactorGivesZeroCost) {
  KernelFixture f;
  EXPECT_EQ(f.cost(false, true, 0.0f), 0.0f);
  EXPECT_EQ(f.cost(true, true, 0.0f), 0.0f);
}

}  // namespace
}  // namespace ulv::flow

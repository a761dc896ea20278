// The CUDA seam alpha kernels' arithmetic, run on the host over direction
// tables of the panorama, on cells and rows made to show their rules.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Cuda/kernels/seam_alpha_math.h"

namespace cvn::cuda_cvn_template {
namespace {

TEST(CudaSeamAlphaMath, CylinderSectorAndRamp) {
  const int W = 361, H = 181;  // one column and one row per degree
  const float d[3] = {0, 0, 1};
  // Column x stands for 360 - x degrees of longitude: lambda = |fmod(360 - x - centre, 360)|.
  const struct {
    int x, y;
    float expected;
  } cases[] = {{360 - 84, 90, 1.0f}, {360 - 90, 90, 0.5f}, {360 - 95, 90, 0.0f}, {360 - 100, 90, 0.0f},
               {360 - 20, 90, 1.0f}, {0, 90, 1.0f},        {360 - 10, 150, 0.0f}, {360 - 10, 170, 0.0f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(cylinderAlpha(c.x, c.y, W, H, 2, d, 0.0f, 5.0f), c.expected) << c.x << "," << c.y;
  }
  // The top cap takes a sector 10 degrees narrower, from the direction table.
  const float ahead[3] = {1.0f, 0.0f, 1.0f}, aside[3] = {0.0f, 1.0f, 1.0f};
  EXPECT_FLOAT_EQ(cylinderAlpha(0, 10, W, H, 2, ahead, 0.0f, 5.0f), 1.0f);
  EXPECT_FLOAT_EQ(cylinderAlpha(0, 10, W, H, 2, aside, 0.0f, 5.0f), 0.0f);
}

TEST(CudaSeamAlphaMath, SphereHalves) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Left (270) and right (90) sectors of a two-lens rig around the seam plane x = 0.
  const float towardsMinusY[3] = {0.0f, -1.0f, 0.0f}, towardsPlusY[3] = {0.0f, 1.0f, 0.0f};
  EXPECT_FLOAT_EQ(sideSphereAlpha(towardsMinusY, I, 10.0f, 2, 270.0f), 1.0f);
  EXPECT_FLOAT_EQ(sideSphereAlpha(towardsMinusY, I, 10.0f, 2, 90.0f), 0.0f);
  EXPECT_FLOAT_EQ(sideSphereAlpha(towardsPlusY, I, 10.0f, 2, 90.0f), 1.0f);
  const float offPlane[3] = {0.5f, -0.866f, 0.0f};  // 30 degrees off the plane
  EXPECT_FLOAT_EQ(sideSphereAlpha(offPlane, I, 10.0f, 2, 270.0f), 0.0f);

  const float A[3] = {0, 1, 0}, B[3] = {0, -1, 0};
  const float west[3] = {0.0f, -1.0f, 0.0f}, east[3] = {0.0f, 1.0f, 0.0f};
  EXPECT_TRUE(midSphereAlpha(west, A, B, 0.0f, 5.0f)) << "A's side";
  EXPECT_TRUE(midSphereAlpha(east, A, B, 0.0f, 5.0f)) << "B's side";
  EXPECT_FALSE(midSphereAlpha(east, B, A, 0.0f, 5.0f));

  const float R1[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1}, R2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(midSphereAlpha1(towardsPlusY, R1, R2, 5.0f));
  EXPECT_FALSE(midSphereAlpha1(towardsMinusY, R1, R2, 5.0f));
}

// A row of directions on the equator whose band columns (where y is about
// 0, seen through R's second row) are the given ones.
struct Row {
  explicit Row(int W, std::vector<int> band) : dirs(W) {
    for (int c = 0; c < W; ++c) dirs[c] = {1.0f, 0.9f, 0.0f};
    for (int c : band) dirs[c] = {1.0f, 0.0f, 0.0f};
  }
  const float* operator()(int c) const { return dirs[c].data(); }
  std::vector<std::array<float, 3>> dirs;
};

TEST(CudaSeamAlphaMath, RampAcrossTheSeamBand) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int W = 12;
  std::vector<float> alpha(W, -1.0f);
  sphereAlpha1Row(Row(W, {4, 5, 6}), alpha.data(), W, I, 0.0f, 360.0f, 5.0f, false);
  EXPECT_FLOAT_EQ(alpha[4], 0.25f);
  EXPECT_FLOAT_EQ(alpha[5], 0.5f);
  EXPECT_FLOAT_EQ(alpha[6], 0.75f);
  EXPECT_FLOAT_EQ(alpha[3], -1.0f) << "outside the run: kept";
  sphereAlpha1Row(Row(W, {4, 5, 6}), alpha.data(), W, I, 0.0f, 360.0f, 5.0f, true);
  EXPECT_FLOAT_EQ(alpha[4], 0.75f);
  EXPECT_FLOAT_EQ(alpha[6], 0.25f);

  // Touching both ends: one run across the wrap, 10, 11, 0, 1.
  std::fill(alpha.begin(), alpha.end(), -1.0f);
  sphereAlpha1Row(Row(W, {0, 1, 5, 10, 11}), alpha.data(), W, I, 0.0f, 360.0f, 5.0f, false);
  EXPECT_FLOAT_EQ(alpha[10], 0.2f);
  EXPECT_FLOAT_EQ(alpha[0], 0.6f);
  EXPECT_FLOAT_EQ(alpha[1], 0.8f);
  EXPECT_FLOAT_EQ(alpha[5], -1.0f) << "the shorter run stays";

  // Of two runs the second wins unless the first is strictly longer.
  std::fill(alpha.begin(), alpha.end(), -1.0f);
  sphereAlpha1Row(Row(W, {2, 3, 7, 8}), alpha.data(), W, I, 0.0f, 360.0f, 5.0f, false);
  EXPECT_FLOAT_EQ(alpha[2], -1.0f);
  EXPECT_FLOAT_EQ(alpha[7], 1.0f / 3);

  // A longitude range leaves band columns outside it alone.
  std::fill(alpha.begin(), alpha.end(), -1.0f);
  sphereAlpha1Row(Row(W, {4, 5, 6}), alpha.data(), W, I, 90.0f, 180.0f, 5.0f, false);
  EXPECT_FLOAT_EQ(alpha[5], -1.0f);
}

}  // namespace
}  // namespace cvn::cuda_cvn_template

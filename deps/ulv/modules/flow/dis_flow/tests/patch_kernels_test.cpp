/*
 * Checks the patch cost kernels, the warp origin and the two densifications on small hand-made or
 * seeded data. The kernel tests compare costs and steps with and without validity masks on one
 * fixed 8 x 8 patch. The warp test works out origin and weights by hand, and the densification
 * test runs both variants on the same random sparse flow and expects identical output.
 */
#include "dis_flow/densify.h"
#include "dis_flow/patch_kernels.h"

#include <vector>

#include <gtest/gtest.h>

namespace ulv::flow {
namespace {

// Owns the pixels of one patch and a view of them. The view holds raw pointers into the vectors,
// so these must not be resized afterwards, and a copied Fixture would still view the original's
// data. I1 and its mask are 9 x 9 because bilinear blending reads one row and one column beyond
// the patch. The masks are filled but not attached; a test does that itself.
struct Fixture {
  std::vector<uint8_t> i0, i1, m0, m1;
  std::vector<int16_t> ix, iy;
  PatchView view;
  explicit Fixture(uint8_t maskValue) {
    i0.resize(8 * 8);
    i1.resize(9 * 9);
    m0.assign(8 * 8, maskValue);
    m1.assign(9 * 9, maskValue);
    ix.assign(64, 2);
    iy.assign(64, -1);
    for (int k = 0; k < 64; ++k) i0[k] = static_cast<uint8_t>(k * 3);
    // The remainder keeps the values below 200, so the cast loses nothing: k = 30 gives 210 % 200
    // = 10.
    for (int k = 0; k < 81; ++k) i1[k] = static_cast<uint8_t>((k * 7) % 200);
    view.I0 = i0.data();
    view.I0step = 8;
    view.I1 = i1.data();
    view.I1step = 9;
    view.Ix = ix.data();
    view.Iy = iy.data();
    view.w00 = 0.25f;
    view.w01 = 0.25f;
    view.w10 = 0.25f;
    view.w11 = 0.25f;
  }
};

// Masks marking everything valid give the unmasked costs; masks marking
// nothing give INF and zero steps.
TEST(PatchKernels, MasksAllValidMatchUnmaskedAndAllInvalidGiveInf) {
  Fixture plain(255), full(255), empty(0);
  full.view.mask0 = full.m0.data();
  full.view.mask1 = full.m1.data();
  empty.view.mask0 = empty.m0.data();
  empty.view.mask1 = empty.m1.data();
  EXPECT_FLOAT_EQ(computeSSD(plain.view), computeSSD(full.view));
  EXPECT_NEAR(computeSSDMeanNorm(plain.view), computeSSDMeanNorm(full.view), 1e-2);
  float ux, uy, mx, my;
  // 128 and -64 are the gradient sums over the patch: 64 pixels of 2 and 64 of -1. They have to
  // follow any change to the Fixture's gradients.
  EXPECT_NEAR(processPatchMeanNorm(plain.view, ux, uy, 128, -64),
              processPatchMeanNorm(full.view, mx, my, 128, -64), 1e-2);
  EXPECT_NEAR(ux, mx, 1e-2);
  EXPECT_NEAR(uy, my, 1e-2);
  EXPECT_EQ(computeSSD(empty.view), kPatchINF);
  EXPECT_EQ(computeSSDMeanNorm(empty.view), kPatchINF);
  EXPECT_EQ(processPatch(empty.view, ux, uy), kPatchINF);
  EXPECT_EQ(ux, 0.0f);
  EXPECT_EQ(uy, 0.0f);
}

TEST(PatchKernels, WarpOriginClampsAndSplitsWeights) {
  // With fractions 0.25 across and 0.5 down, w00 is 0.75 * 0.5 = 0.375 and w01 is 0.25 * 0.5 =
  // 0.125. The lower pair is the same because the vertical fraction is one half.
  const WarpOrigin o = warpOrigin(0, 0, 0.25f, 0.5f, 16, 8, 40, 30);
  EXPECT_EQ(o.row, 16);
  EXPECT_EQ(o.col, 16);
  EXPECT_FLOAT_EQ(o.w00, 0.375f);
  EXPECT_FLOAT_EQ(o.w01, 0.125f);
  EXPECT_FLOAT_EQ(o.w10, 0.375f);
  EXPECT_FLOAT_EQ(o.w11, 0.125f);
  // Column 16 - 100 = -84 is raised to 9, where the patch still touches the image's first column,
  // 16. Row 16 + 100 = 116 is lowered to 45, the image's last row.
  const WarpOrigin far = warpOrigin(0, 0, -100.0f, 100.0f, 16, 8, 40, 30);
  EXPECT_EQ(far.col, 16 - 8 + 1);
  EXPECT_EQ(far.row, 16 + 30 - 1);
}

}  // namespace
}  // namespace ulv::flow

namespace ulv::flow {
namespace {

// The tabulating densification forms the same means as the row walk, also on
// levels whose last patches leave pixels uncovered and under a pixel mask.
TEST(Densify, PrecomputedTableGivesTheRowWalksMeans) {
  cv::RNG rng(3);
  // Patches tile 40 x 24 exactly. At 43 x 29 the last ones end at column 39 and row 27, leaving
  // columns 40 to 42 and row 28 uncovered.
  for (cv::Size size : {cv::Size(40, 24), cv::Size(43, 29)}) {
    for (bool masked : {false, true}) {
      cv::Mat I0(size, CV_8U), I1(size, CV_8U);
      rng.fill(I0, cv::RNG::UNIFORM, 0, 256);
      rng.fill(I1, cv::RNG::UNIFORM, 0, 256);
      const int p = 8, s = 4;
      const int ws = (size.width - p) / s + 1, hs = (size.height - p) / s + 1;
      cv::Mat Sx(hs, ws, CV_32F), Sy(hs, ws, CV_32F);
      rng.fill(Sx, cv::RNG::UNIFORM, -5.0, 5.0);
      rng.fill(Sy, cv::RNG::UNIFORM, -5.0, 5.0);
      cv::Mat mask;
      if (masked) {
        mask.create(size, CV_8U);
        // The upper bound is exclusive, so the mask holds 0 and 1, and 1 already counts as valid.
        rng.fill(mask, cv::RNG::UNIFORM, 0, 2);
      }
      const DensifyInput in{I0, I1, Sx, Sy, mask, p, s};
      // Means of values between -5 and 5 cannot reach -7, so a pixel still at -7 was never
      // written.
      cv::Mat rowsX(size, CV_32F, cv::Scalar(-7)), rowsY(size, CV_32F, cv::Scalar(-7));
      cv::Mat tableX = rowsX.clone(), tableY = rowsY.clone();
      densifyRows(in, 0, size.height, rowsX, rowsY);
      densifyPrecomputed(in, tableX, tableY);
      EXPECT_EQ(cv::norm(rowsX, tableX, cv::NORM_INF), 0.0) << size << masked;
      EXPECT_EQ(cv::norm(rowsY, tableY, cv::NORM_INF), 0.0) << size << masked;
      // Without a mask even the uncovered pixels must receive a value; with one, as many pixels
      // stay unwritten as the mask has zeros.
      EXPECT_EQ(cv::countNonZero(rowsX == -7), masked ? cv::countNonZero(mask == 0) : 0);
    }
  }
}

}  // namespace
}  // namespace ulv::flow

/*
 * Feeds ColorAdjustmentRaw two synthetic 16-bit lens images of one scene and checks the gain map
 * that should make them agree. The maps and weight templates go in through init, which comes
 * before calcGainMap; the result stacks the gains of lens 0 above those of lens 1. Separate tests
 * cover the similarity mask and the normalised remap with small images.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/color_adjustment_raw.h"
#include "lens_offset/rotation.h"

namespace cvn::stitcher {
namespace {

// Size of the sphere image; the seams lie at columns 50 and 150.
constexpr int W = 200, H = 100;

// Lens 0 sees the left half of the sphere and its seam bands, lens 1 the
// right half: each maps a sphere pixel to the same spot of its own image
// (normalised), so both lenses show one scene.
std::vector<cv::Mat> LensMaps() {
  std::vector<cv::Mat> maps(2, cv::Mat(H, W, CV_32FC2));
  for (int k = 0; k < 2; ++k) {
    // The vector's fill constructor copies one Mat header, so both entries share pixels until each
    // gets its own here. Row 0 and column 0 keep (0, 0).
    maps[k] = cv::Mat(H, W, CV_32FC2, cv::Scalar(0, 0));
    for (int y = 1; y < H; ++y)
      for (int x = 1; x < W; ++x) maps[k].at<cv::Vec2f>(y, x) = cv::Vec2f(x / float(W - 1), y / float(H - 1));
  }
  return maps;
}

// Weight 1 on the lens's own half, 0 on the other, falling across the seam columns W/4 and 3W/4.
std::vector<cv::Mat> Templates(float halfWidth) {
  cv::Mat a(H, W, CV_32FC1);
  for (int x = 0; x < W; ++x) {
    const float d = std::min(std::abs(x - W / 4.f), std::abs(x - 3 * W / 4.f));
    const bool inside = x > W / 4 && x < 3 * W / 4;
    // With halfWidth 8 the weight is 0.25 at column 46, 0.5 at the seam column 50, 0.75 at 54, and
    // flat 0 or 1 from 8 columns away.
    const float v = d >= halfWidth ? (inside ? 1.f : 0.f) : (inside ? 0.5f + d / (2 * halfWidth) : 0.5f - d / (2 * halfWidth));
    a.col(x).setTo(v);
  }
  // The second template is the complement, so the two weights sum to 1 at each pixel.
  return {a, 1.0 - a};
}

// Enlarges a 12 x 6 random image so that colours change slowly. The draw advances OpenCV's global
// generator, so a second call gives another scene; tests seed it first and scale one scene for the
// other lens.
cv::Mat Scene(double gain) {
  cv::Mat small(6, 12, CV_32FC3), scene;
  cv::randu(small, 5000, 40000);
  cv::resize(small, scene, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
  cv::Mat out;
  scene.convertTo(out, CV_16UC3, gain);
  return out;
}

// A view of lens k's rows, not a copy: for k = 1 it is rows 100 to 199.
cv::Mat Block(const cv::Mat& gains, int k) { return gains.rowRange(k * H, (k + 1) * H); }

TEST(ColorAdjustmentRaw, EqualLensesKeepUnitGains) {
  ColorAdjustmentRaw adjust(195.0f);
  adjust.init(LensMaps(), Templates(8), Templates(25));
  cv::theRNG().state = 5;
  const cv::Mat scene = Scene(1.0);
  cv::Mat gains;
  adjust.calcGainMap({scene, scene}, gains);
  ASSERT_EQ(gains.size(), cv::Size(W, 2 * H));
  ASSERT_EQ(gains.type(), CV_32FC3);
  double lo = 0, hi = 0;
  cv::minMaxLoc(gains.reshape(1), &lo, &hi);
  EXPECT_NEAR(lo, 1.0, 1e-4);
  EXPECT_NEAR(hi, 1.0, 1e-4);
}

// A factor of 0.5 makes lens 1 the darker one and 2.0 makes it the brighter, so both directions
// are covered.
TEST(ColorAdjustmentRaw, DarkerLensIsRaisedTowardsTheBrighter) {
  for (const double dark : {0.5, 2.0}) {
    ColorAdjustmentRaw adjust(195.0f);
    adjust.init(LensMaps(), Templates(8), Templates(25));
    cv::theRNG().state = 9;
    const cv::Mat bright = Scene(1.0);
    cv::Mat dim;
    bright.convertTo(dim, CV_16UC3, dark);
    cv::Mat gains;
    adjust.calcGainMap({bright, dim}, gains);
    // On the seams the corrected lenses agree, where they differed by the factor.
    for (const int x : {W / 4, 3 * W / 4}) {
      const cv::Vec3w i0 = bright.at<cv::Vec3w>(H / 2, x), i1 = dim.at<cv::Vec3w>(H / 2, x);
      const cv::Vec3f g0 = Block(gains, 0).at<cv::Vec3f>(H / 2, x), g1 = Block(gains, 1).at<cv::Vec3f>(H / 2, x);
      // Tested at mid-height on each seam: the corrected values of the two lenses must have a
      // ratio within 5 percent of 1.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(i0[c] * g0[c] / (i1[c] * g1[c]), 1.0, 0.05) << dark << " " << x;
    }
    const int raised = dark < 1 ? 1 : 0;
    // Each refinement step stays within 1.1 times the gain plus 0.1.
    double hi = 0;
    // This takes the brighter lens, the one not raised: one step from gain 1 gives at most 1.1 * 1
    // + 0.1 = 1.2.
    cv::minMaxLoc(Block(gains, 1 - raised).reshape(1), nullptr, &hi);
    EXPECT_LE(hi, 1.2 + 1e-4);
  }
}

TEST(ColorAdjustmentRaw, SimilarityIsScaleFreeAndIgnoresTheBorder) {
  cv::Mat a(6, 6, CV_16UC1, cv::Scalar(65000)), b(6, 6, CV_16UC1, cv::Scalar(64000)), mask;
  ColorAdjustmentRaw::calcSimilarityMask(a, b, mask);
  // The outermost pixels of the 6 x 6 mask stay 0, which leaves 4 x 4 = 16.
  EXPECT_EQ(cv::countNonZero(mask), 16);
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
  cv::Mat noise(6, 6, CV_16UC1);
  cv::randu(noise, 0, 65535);
  ColorAdjustmentRaw::calcSimilarityMask(a, noise, mask);
  EXPECT_LT(cv::countNonZero(mask), 16);
}

TEST(ColorAdjustmentRaw, NormalisedRemapPicksTheNearestSample) {
  cv::Mat src(3, 5, CV_16UC3);
  // Each source pixel stores its own column and row, so a result tells which sample was taken.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src.at<cv::Vec3w>(y, x) = cv::Vec3w(x, y, 7);
  cv::Mat map(2, 2, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = {0.f, 0.f};
  map.at<cv::Vec2f>(0, 1) = {1.f, 0.f};
  map.at<cv::Vec2f>(1, 0) = {0.6f, 1.f};
  map.at<cv::Vec2f>(1, 1) = {-1.f, 2.f};
  // Each of the 2 x 2 map entries serves a 2 x 2 block of this destination.
  cv::Mat dst(4, 4, CV_16UC3);
  ASSERT_TRUE(cvn::RemapNormalized(src, dst, map, 3));
  EXPECT_EQ(dst.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 7));
  EXPECT_EQ(dst.at<cv::Vec3w>(1, 3), cv::Vec3w(4, 0, 7));
  // 0.6 of the way over columns 0 to 4 is 2.4, and the nearest is column 2.
  EXPECT_EQ(dst.at<cv::Vec3w>(3, 1), cv::Vec3w(2, 2, 7));
  // The map entry (-1, 2) lies outside on both axes and is clamped to column 0 and the last row,
  // 2.
  EXPECT_EQ(dst.at<cv::Vec3w>(2, 2), cv::Vec3w(0, 2, 7));
  cv::Mat floats(4, 4, CV_32FC1);
  EXPECT_FALSE(cvn::RemapNormalized(cv::Mat(3, 3, CV_32FC1), floats, map, 2));
}

}  // namespace
}  // namespace cvn::stitcher

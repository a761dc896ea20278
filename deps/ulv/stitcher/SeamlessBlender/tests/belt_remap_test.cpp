// Belt images through the belt maps and the belt masks of the lenses.
#include <gtest/gtest.h>

#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/BlenderBase/direct_samplers.h"
#include "SeamlessBlender/BlenderBase/maps_to_side_by_side.h"
#include "SeamlessBlender/BlenderBase/radial_gain_map.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// A map point whose x is 0 counts as having no source even though its y is 0.5, and a point far
// outside the image is treated the same way. Both receive the fill value.
TEST(BeltRemap, MapPointsWithoutSourceGetTheFill) {
  SeamlessBlenderBGR b;
  // A uniform source makes every valid sample exactly 90, whatever the interpolation weights.
  const cv::Mat src(4, 4, CV_8UC1, cv::Scalar(90));
  cv::Mat map(2, 3, CV_32FC2, cv::Scalar(0.5, 0.5));
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0.0f, 0.5f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(-20.0f, -20.0f);
  // The start value 7 differs from the fill 3 and the source 90, so an untouched, a filled and a
  // sampled pixel can be told apart.
  cv::Mat dst(2, 3, CV_8UC1, cv::Scalar(7));
  const uchar fill = 3;
  // An empty rectangle list means no work, not the whole image: even the points without a source
  // keep their 7.
  b.remapRectsWithSampler(src, dst, map, {}, &fill, 0, 0, 0, 1);
  EXPECT_EQ(cv::countNonZero(dst != 7), 0) << "no rectangles, nothing written";
  b.remapWithSampler(src, dst, map, &fill, 0, 0, 0, 1);
  EXPECT_EQ(dst.at<uchar>(0, 0), 3);
  EXPECT_EQ(dst.at<uchar>(0, 1), 3);
  EXPECT_EQ(dst.at<uchar>(1, 2), 90);
}

TEST(BeltRemap, BeltsOfTwoLensImagesAndTheirVisibility) {
  SeamlessBlenderBGR b;
  b.setMapSize(400, 200);
  b.setTwoStreamInput(1);
  b.setSpeed(0);
  const auto rig = backToBackRig(400, 38);
  ASSERT_EQ(b.init(rig.offsetText()).code, 0);
  // One image per lens: each holds its own circle.
  const cv::Mat lens0(400, 400, CV_8UC3, cv::Scalar(10, 20, 30)), lens1(400, 400, CV_8UC3, cv::Scalar(50, 60, 70));
  cv::Mat belt0, belt1;
  b.getBeltImages(lens0, lens1, belt0, belt1);
  ASSERT_EQ(belt0.size(), b.mapROI_.size());
  const int middle = b.mapROI_.width / 2;
  // Each lens image has one flat colour, so an exact match shows that a belt was read from its own
  // lens image. Both lenses cover the middle column of the belt, which is why the visibility masks
  // below are 255 there for both.
  EXPECT_EQ(belt0.at<cv::Vec3b>(500, middle), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(belt1.at<cv::Vec3b>(500, middle), cv::Vec3b(50, 60, 70));
  std::vector<cv::Mat> visible;
  b.calcBeltVisibility(visible, b.beltWidth_, b.beltHeight_);
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0].at<uchar>(500, middle), 255);
  EXPECT_EQ(visible[1].at<uchar>(500, middle), 255);
  cv::Mat untouched;
  // The member is changed after init, so the maps stay as built and only the input mode differs.
  // The call then returns without allocating its outputs.
  b.twoStreamInput_ = 0;
  b.getBeltImages(lens0, lens1, untouched, untouched);
  EXPECT_TRUE(untouched.empty()) << "side-by-side input makes no colour belts";
}

TEST(BeltRemap, BeltMasksLoseWhatTheFisheyeMasksCut) {
  SeamlessBlenderBGR b;
  b.setMapSize(400, 200);
  ASSERT_EQ(b.init(backToBackRig(400, 27).offsetText()).code, 0);
  std::vector<cv::Mat> plain, projected;
  // Only the lens type changes between the two calls. The maps are the ones init built for type
  // 27, so any difference between the mask sets comes from the type and not from the geometry.
  b.lensTypes_[0] = 21;
  b.calcBeltMasks(b.fisheye2LineMaps_[0], b.fisheye2LineMaps_[1], plain, false, false);
  b.lensTypes_[0] = 27;
  b.calcBeltMasks(b.fisheye2LineMaps_[0], b.fisheye2LineMaps_[1], projected, false, false);
  // Only the bands of the first and last fifth of the rows can lose pixels.
  const int n = plain[0].rows;
  // The rectangle stays one row clear of both outer bands, so rounding of n / 5 cannot matter.
  // With n = 3240 a fifth is 648 rows and the rectangle covers rows 649 to 2590, between bands
  // that end at 647 and start at 2592.
  const cv::Rect middle(0, n / 5 + 1, plain[1].cols, 3 * n / 5 - 2);
  EXPECT_EQ(cv::countNonZero(plain[1](middle) != projected[1](middle)), 0);
  EXPECT_LE(cv::countNonZero(projected[1]), cv::countNonZero(plain[1]));
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

// The gain is exactly 1 from the centre out to at least 0.85 radii, climbs to between 1.05 and
// 1.09 near the rim and is 1 again outside the circle. Setting the offset is enough here; init is
// not called.
TEST(FisheyeColorAdjustMap, GainRisesTowardsTheRim) {
  SeamlessBlenderBGR b;
  b.setOffset(backToBackRig(800, 21).offsetText());
  cv::Mat map;
  b.calcFisheyeColorAdjustMap(map, 200, 100);
  ASSERT_EQ(map.size(), cv::Size(200, 100));
  ASSERT_EQ(map.type(), CV_32F);
  // The lens circle is given in pixels of the 800-pixel-high frame, so centre and radius shrink by
  // 100 / 800 = 0.125 to match the 100-row map.
  const float s = 100.0f / 800.0f;
  const float cx = s * b.lensCircleX_[0], cy = s * b.lensCircleY_[0], r = s * b.lensCircleR_[0];
  EXPECT_EQ(map.at<float>(static_cast<int>(cy), static_cast<int>(cx)), 1.0f);
  EXPECT_EQ(map.at<float>(static_cast<int>(cy), static_cast<int>(cx + 0.85f * r)), 1.0f);
  const float rim = map.at<float>(static_cast<int>(cy), static_cast<int>(cx + 0.99f * r));
  EXPECT_GT(rim, 1.05f);
  EXPECT_LT(rim, 1.09f);
  EXPECT_EQ(map.at<float>(0, 0), 1.0f) << "outside 1.01 radii";
  double maxValue = 0;
  cv::minMaxLoc(map, nullptr, &maxValue);
  EXPECT_LE(maxValue, 1.5);
}

// With the centre at the origin and a scale of 1, column x reads table entry x. The entry 0.5 is
// raised to 1 and 2.0 is cut to 1.5, while column 2 keeps its old 7 because painting stops before
// the last entry.
TEST(FisheyeColorAdjustMap, RadialPainterClampsAndStopsPastTheTable) {
  cv::Mat view(1, 4, CV_32F, cv::Scalar(7));
  buildRadialGainMap({0.5f, 2.0f, 3.0f}, view, 1, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(view.at<float>(0, 0), 1.0f) << "below 1 rises to 1";
  EXPECT_EQ(view.at<float>(0, 1), 1.5f) << "above 1.5 falls to 1.5";
  EXPECT_EQ(view.at<float>(0, 2), 7.0f) << "the last index is not painted";
}

TEST(DirectSamplers, ValidVariantZeroesNextToMissingDataAndNormalisedScalesBySize) {
  cv::Mat map(2, 3, CV_32FC2, cv::Scalar(0.5f, 0.25f));
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(0.0f, 0.9f);  // no data
  cv::Vec2f plain(9.0f, 9.0f), valid(9.0f, 9.0f);
  // Exactly on the valid pixel (1, 0): its right neighbour has no data and weight 0.
  sampleBilinearVec2f(map, cv::Vec2f(1.0f, 0.0f), plain, 2);
  // The valid variant looks at the neighbours before their weights: one without data zeroes the
  // result even at weight 0. The plain variant just adds nothing for it and returns the pixel
  // itself.
  sampleBilinearVec2fValid(map, cv::Vec2f(1.0f, 0.0f), valid, 2);
  EXPECT_EQ(plain, cv::Vec2f(0.5f, 0.25f));
  EXPECT_EQ(valid, cv::Vec2f(0.0f, 0.0f));
  sampleBilinearVec2fValid(map, cv::Vec2f(-5.0f, 7.0f), valid, 2);  // clamped to (0, 1)
  EXPECT_EQ(valid, cv::Vec2f(0.5f, 0.25f));

  cv::Mat image = (cv::Mat_<float>(2, 4) << 0, 1, 2, 3, 4, 5, 6, 7);
  cv::Vec<float, 1> v(-1.0f);
  // Coordinates are multiplied by the size and then clamped: u = 1 gives 4, clamped to column 3,
  // and v = 1 gives 2, clamped to row 1, which holds 7.
  sampleBilinearFloatNormalised(image, cv::Vec2f(1.0f, 1.0f), v, 1);
  EXPECT_EQ(v[0], 7.0f) << "u = v = 1 reads the last pixel";
  sampleBilinearFloatNormalised(image, cv::Vec2f(0.5f, 0.0f), v, 1);
  EXPECT_EQ(v[0], 2.0f) << "u = 0.5 of 4 columns is column 2, not 1.5";
  // The 2 expected here is left over from the call before, so these two calls must keep their
  // order.
  sampleBilinearFloatNormalised(cv::Mat(), cv::Vec2f(0.5f, 0.5f), v, 1);
  EXPECT_EQ(v[0], 2.0f) << "an empty image writes nothing";
}

// The map is rewritten in place. Upper rows get x / 2 and lower rows x / 2 + 0.5, so 0.4 becomes
// 0.2 or 0.7, while y is unchanged. With 5 rows the split is at 5 / 2 = 2. A point is converted
// when either coordinate is above 0: (-1, 0.3) becomes (0, 0.3), but (-1, -1) stays as it is.
TEST(SideBySideMap, OddMiddleRowIsLensOneAndEitherCoordinateMarksData) {
  cv::Mat map(5, 2, CV_32FC2, cv::Scalar(0.4f, 0.0f));
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0.0f, 0.0f);
  map.at<cv::Vec2f>(1, 1) = cv::Vec2f(0.0f, 0.3f);
  map.at<cv::Vec2f>(3, 1) = cv::Vec2f(-1.0f, 0.3f);
  map.at<cv::Vec2f>(4, 1) = cv::Vec2f(-1.0f, -1.0f);
  mapsToSideBySide(map);
  const struct {
    int row, col;
    float x, y;
  } cases[] = {
      {0, 0, 0.2f, 0.0f}, {1, 0, 0.2f, 0.0f}, {2, 0, 0.7f, 0.0f},  // row 2 of 5 is the lower lens
      {4, 0, 0.7f, 0.0f}, {0, 1, 0.0f, 0.0f}, {1, 1, 0.0f, 0.3f},  // no data / y alone marks data
      {3, 1, 0.0f, 0.3f}, {4, 1, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(c.row, c.col)[0], c.x) << c.row << "," << c.col;
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(c.row, c.col)[1], c.y) << c.row << "," << c.col;
  }
}

}  // namespace
}  // namespace cvn::stitcher

// Fisheye masks by lens type and the blend through them.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "TemplateBlender/lens_radius.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// A side-by-side rig of two 800-pixel lenses.
TemplateBlenderBGR& configured(TemplateBlenderBGR& b, int lensType) {
  // The map size goes in before init. GoogleTest's ASSERT macros need a void function, so this
  // helper uses EXPECT: a failed init is recorded, but the calling test still runs on.
  b.setMapSize(400, 200);
  EXPECT_EQ(b.init(backToBackRig(800, lensType).offsetText()).code, 0);
  return b;
}

// The radius, in mask pixels of an 800-pixel mask, at which lens 0 of the
// rig sees the given angle.
float radiusAt(const TemplateBlenderBGR& b, double angle) {
  // The lens curve is scaled so that half the field of view lands on the circle's radius: for an
  // angle of fovs_[0] / 2 the quotient is 1 and the result is circleRadius_[0]. The lens lists
  // must be filled first, so call it after configured().
  return static_cast<float>(calcLensRadiusDouble(angle, b.lensTypes_[0]) /
                            calcLensRadiusDouble(b.fovs_[0] * 0.5, b.lensTypes_[0]) *
                            b.circleRadius_[0]);
}

TEST(FisheyeMask, CircleTwoDegreesInsideTheFieldOfView) {
  TemplateBlenderBGR b;
  configured(b, 38);
  std::vector<cv::Mat> masks;
  b.calcFisheyeMaskv(masks, 800, 800, 0.0f, -1.0f);
  ASSERT_EQ(masks.size(), 2u);
  ASSERT_EQ(masks[0].type(), CV_32FC1);
  // The probes below run along the centre row to the right of this radius: 30 pixels inside is
  // twice the feather's width and has full weight, while 3 pixels outside leaves room for the
  // truncation to whole pixels and has to be exactly zero.
  const float r = radiusAt(b, 98.0);
  const cv::Point2f c(b.circleCenterX_[0], b.circleCenterY_[0]);
  EXPECT_FLOAT_EQ(masks[0].at<float>(cv::Point(c)), 1.0f);
  EXPECT_FLOAT_EQ(masks[0].at<float>(cv::Point(static_cast<int>(c.x + r - 30), static_cast<int>(c.y))), 1.0f);
  EXPECT_EQ(masks[0].at<float>(cv::Point(static_cast<int>(c.x + r + 3), static_cast<int>(c.y))), 0.0f);
  // Seven pixels inside lies near the middle of a 15-pixel ramp, 7 / 15 or about 0.47. The wide
  // bounds tolerate rounding, while a hard edge, reading 0 or 1, would fail.
  const float rim = masks[0].at<float>(cv::Point(static_cast<int>(c.x + r - 7), static_cast<int>(c.y)));
  EXPECT_GT(rim, 0.2f);
  EXPECT_LT(rim, 0.8f) << "feathered over about 15 pixels";
}

TEST(FisheyeMask, SideCutOnTheLensTypesSide) {
  TemplateBlenderBGR b;
  configured(b, 27);
  std::vector<cv::Mat> masks;
  b.calcFisheyeMaskv(masks, 800, 800, 0.0f, -1.0f);
  ASSERT_EQ(masks.size(), 2u);
  // Along the centre row the table allows 90.5 degrees against the 93 of
  // the circle: lens 0 loses the ring between them on its left side only.
  const float inner = radiusAt(b, 90.5), outer = radiusAt(b, 93.0);
  // Halfway through the ring, which keeps the probe away from both limits when it is truncated to
  // a whole pixel.
  const float between = (inner + outer) / 2;
  const int cy = static_cast<int>(b.circleCenterY_[0]), cx = static_cast<int>(b.circleCenterX_[0]);
  EXPECT_EQ(masks[0].at<float>(cy, static_cast<int>(cx - between)), 0.0f);
  // The opposite side, two pixels nearer the centre. The circle's own feather is already falling
  // here, so the test asks only for a weight above zero, not for 1.
  EXPECT_GT(masks[0].at<float>(cy, static_cast<int>(cx + between) - 2), 0.0f);
  // circleCenterX_[1] counts columns of the whole 1600-pixel frame, while a mask covers one
  // 800-pixel half, hence the subtraction. The two checks that follow mirror those of lens 0.
  const int cx1 = static_cast<int>(b.circleCenterX_[1] - 800);
  EXPECT_EQ(masks[1].at<float>(cy, static_cast<int>(cx1 + between)), 0.0f) << "lens 1 on its right";
  EXPECT_GT(masks[1].at<float>(cy, static_cast<int>(cx1 - between) + 2), 0.0f);
}

TEST(FisheyeMask, OtherLensTypesAndBadLensListsLeaveTheMasks) {
  TemplateBlenderBGR b;
  configured(b, 52);
  // Three empty entries rather than two: a call that rebuilt the list would leave two, one per
  // lens, and the size would show it.
  std::vector<cv::Mat> masks(3);
  b.calcFisheyeMaskv(masks, 800, 800, 0.0f, -1.0f);
  EXPECT_EQ(masks.size(), 3u);
  // One field of view is now left for two lenses; with lists that disagree, the call has to return
  // without adding a mask.
  b.fovs_.pop_back();
  std::vector<cv::Mat> none;
  b.calcFisheyeMaskv(none, 800, 800, 0.0f, -1.0f);
  EXPECT_TRUE(none.empty());
}

TEST(FisheyeMask, TopAndBottomCutsStayInsideTheCircle) {
  for (const int type : {33, 71, 86}) {
    TemplateBlenderBGR b;
    configured(b, type);
    std::vector<cv::Mat> masks;
    b.calcFisheyeMaskv(masks, 800, 800, 0.0f, -1.0f);
    ASSERT_EQ(masks.size(), 2u) << type;
    const int cy = static_cast<int>(b.circleCenterY_[0]), cx = static_cast<int>(b.circleCenterX_[0]);
    EXPECT_FLOAT_EQ(masks[0].at<float>(cy, cx), 1.0f) << type;
    EXPECT_EQ(masks[0].at<float>(0, 0), 0.0f) << type;
    // A loose floor of 100000 out of 640000 pixels, about 16%: it catches a cut that wipes out
    // lens 1's mask without fixing how deep the cut goes.
    EXPECT_GT(cv::countNonZero(masks[1]), 100000) << type;
  }
}

TEST(FisheyeMask, BlendThroughTheMasks) {
  const auto rig = backToBackRig(800, 38);
  cv::Mat frame(800, 1600, CV_8UC3);
  // One flat value per lens, so an output pixel tells where it came from: 40 is lens 0, 200 is
  // lens 1, and anything between is a mix.
  frame.colRange(0, 800).setTo(cv::Scalar::all(40));
  frame.colRange(800, 1600).setTo(cv::Scalar::all(200));
  TemplateBlenderBGR plain, masked;
  // The switch is set before init and is the only difference between the two blenders, so any
  // difference in their output comes from the masks.
  masked.useFisheyeMask_ = true;
  cv::Mat a(200, 400, CV_8UC3), m(200, 400, CV_8UC3);
  for (const auto& p : {std::make_pair(&plain, &a), std::make_pair(&masked, &m)}) {
    p.first->setMapSize(400, 200);
    ASSERT_EQ(p.first->init(rig.offsetText()).code, 0);
    p.first->blendImage(frame, *p.second);
  }
  ASSERT_EQ(masked.fisheyeMasks_.size(), 2u);
  // Far from the seam both blends agree; the masks stay above zero there.
  EXPECT_EQ(m.at<cv::Vec3b>(100, 0), a.at<cv::Vec3b>(100, 0));
  // Column 200 of 400 is half a turn from column 0, on the axis of lens 1.
  EXPECT_EQ(m.at<cv::Vec3b>(100, 200), a.at<cv::Vec3b>(100, 200));
  EXPECT_EQ(m.at<cv::Vec3b>(100, 0), cv::Vec3b::all(40));
}

TEST(FisheyeMask, BlendLeavesOutInvalidMapCorners) {
  TemplateBlenderBGR b;
  b.useFisheyeMask_ = true;
  configured(b, 38);
  // Lens 0's frame half: grey, with its circle's centre in colour.
  cv::Mat frame(800, 1600, CV_8UC3, cv::Scalar::all(40));
  // The square covers pixels 360 to 439 both ways, so a sample at (400, 400) has colour all around
  // it and interpolation cannot mix in the grey.
  frame(cv::Rect(360, 360, 80, 80)).setTo(cv::Scalar(90, 30, 200));
  // Near lens 0's axis a map corner marked invalid next to one pointing at
  // the centre: output column 21 lies halfway between template columns 10
  // and 11 on template row 100.
  cv::Mat lens0 = b.fisheye2SphereMap_(b.lensRects_[0]);
  // Map entries are fractions of the whole frame: 0.25 x 1600 = 400 and 0.5 x 800 = 400, the
  // middle of the coloured square. The submatrix shares its data with fisheye2SphereMap_, so these
  // writes reach the blender; they have to follow configured(), which fills the map.
  lens0.at<cv::Vec2f>(100, 10) = cv::Vec2f(0.25f, 0.5f);
  lens0.at<cv::Vec2f>(100, 11) = cv::Vec2f(-1.0f, -1.0f);
  cv::Mat out(200, 800, CV_8UC3, cv::Scalar::all(0));
  b.blendImage(frame, out);
  // Averaging the two corners would give (0.25 - 1) / 2 = -0.375 across and -0.25 down, a point
  // off the frame. The invalid corner has to drop out and leave its weight to the other.
  EXPECT_EQ(out.at<cv::Vec3b>(100, 21), cv::Vec3b(90, 30, 200)) << "the valid corner alone";
  // Output column 40 is template column 20, 18 degrees from the axis at 0.9 degrees a column, out
  // of reach of both the edited corners and the coloured square.
  EXPECT_EQ(out.at<cv::Vec3b>(100, 40), cv::Vec3b::all(40));
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

TEST(FisheyeMask, NormalizedLeftAlphaOnACoarseGrid) {
  TemplateBlenderBGR b;
  b.useFisheyeMask_ = true;
  configured(b, 38);
  cv::Mat out;
  // The call covers the first 200 columns and 100 rows, while the output has the full 400 x 200
  // size of the template. Row 99 is next to the equator, and column 199 is one short of lens 1's
  // axis at 200.
  EXPECT_EQ(b.calcNormalizedLeftAlpha(b.fisheye2SphereMap_, b.alpha_, out, 200, 100, 2), 0);
  ASSERT_EQ(out.size(), cv::Size(400, 200));
  EXPECT_FLOAT_EQ(out.at<float>(99, 0), 1.0f) << "lens 0's axis";
  EXPECT_FLOAT_EQ(out.at<float>(99, 199), 0.0f) << "near lens 1's axis";
  EXPECT_EQ(out.at<float>(150, 300), 0.0f) << "outside the grid nothing is written";
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

TEST(FisheyeAlpha, PositionsOfTheLensAxesAndOutsideTheCircle) {
  TemplateBlenderBGR b;
  configured(b, 21);
  cv::Mat lens0, lens1;
  b.calcSpherePositionMap(lens0, -1.0f, 800, 800, 0);
  b.calcSpherePositionMap(lens1, -1.0f, 800, 800, 1);
  // Pixel (400, 400) is the middle of a lens's square, so its entry is where the lens axis meets
  // the template. For lens 0 that is column 400, not 0, though both are the same longitude: code
  // reading this map has to allow for a column equal to the width.
  const cv::Vec2f axis0 = lens0.at<cv::Vec2f>(400, 400), axis1 = lens1.at<cv::Vec2f>(400, 400);
  EXPECT_NEAR(axis0[0], 400.0f, 0.5f) << "lens 0 looks along +x: template column W";
  EXPECT_NEAR(axis0[1], 99.5f, 0.5f);
  EXPECT_NEAR(axis1[0], 200.0f, 0.5f) << "lens 1 looks along -x: column W / 2";
  EXPECT_EQ(lens0.at<cv::Vec2f>(0, 0), cv::Vec2f(-1, -1));
}

TEST(FisheyeAlpha, TemplateAlphasInFisheyeSpaceAndTheirBlend) {
  const auto rig = backToBackRig(800, 21);
  TemplateBlenderBGR b;
  b.useFisheyeAlpha_ = true;
  b.setMapSize(400, 200);
  ASSERT_EQ(b.init(rig.offsetText()).code, 0);
  ASSERT_EQ(b.fisheyeAlphas_.size(), 2u);
  EXPECT_FLOAT_EQ(b.fisheyeAlphas_[0].at<float>(400, 400), 1.0f);
  EXPECT_FLOAT_EQ(b.fisheyeAlphas_[1].at<float>(400, 400), 1.0f);
  // Column 3 is 397 pixels left of the centre, near the rim, where the other lens has the
  // direction to itself.
  EXPECT_EQ(b.fisheyeAlphas_[0].at<float>(400, 3), 0.0f) << "beyond the seam";
  ASSERT_FALSE(b.fishAlphaLensMask_.empty());
  EXPECT_EQ(b.fishAlphaLensMask_.at<uchar>(100, 0), 1);
  EXPECT_EQ(b.fishAlphaLensMask_.at<uchar>(100, 200), 2);
  // Both lenses show the same colour, so the blend returns it exactly when the weights sum to one.
  // Columns 100 and 300 lie 90 degrees from both axes, in the seam, where a wrong sum would darken
  // or brighten the pixel.
  const cv::Mat frame(800, 1600, CV_8UC3, cv::Scalar(20, 120, 220));
  cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(0));
  b.blendImage(frame, out);
  for (const int col : {0, 100, 200, 300}) {
    EXPECT_EQ(out.at<cv::Vec3b>(100, col), cv::Vec3b(20, 120, 220)) << col;
  }
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

TEST(LuminanceCompensation, RadialGainsOfTheRim) {
  const struct {
    const char* what;
    int lensType;
    bool boost;
    float firstAbove, maxGain;
  } cases[] = {
      {"lens type 39", 39, false, 0.87f, 1.106f},
      {"lens type 39 with the edge boost", 39, true, 0.87f, 1.216f},
      {"lens type 52", 52, false, 0.67f, 1.086f},
  };
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    // setOffset without init is enough here, as it fills the circle fields read below.
    b.setOffset(backToBackRig(800, c.lensType).offsetText());
    cv::Mat alpha;
    b.calcFisheyeLuminaceCompensateAlpha(alpha, 200, 100, c.boost);
    ASSERT_EQ(alpha.type(), CV_32FC1) << c.what;
    ASSERT_EQ(alpha.size(), cv::Size(200, 100)) << c.what;
    // The 200 x 100 map gives each lens a 100-pixel square in place of 800 pixels, so centre and
    // radius shrink by 8.
    const float cx = b.circleCenterX_[0] / 8, cy = b.circleCenterY_[0] / 8, r = b.circleRadius_[0] / 8;
    EXPECT_EQ(alpha.at<float>(static_cast<int>(cy), static_cast<int>(cx)), 1.0f) << c.what;
    // The probe stops 3% of the radius short of where the gain starts, at 0.84 r for lens type 39,
    // and expects exactly 1: the inner picture must not change at all.
    EXPECT_EQ(alpha.at<float>(static_cast<int>(cy), static_cast<int>(cx + (c.firstAbove - 0.03f) * r)), 1.0f)
        << c.what;
    const float rim = alpha.at<float>(static_cast<int>(cy), static_cast<int>(cx + 0.995f * r));
    EXPECT_GT(rim, 1.0f) << c.what;
    EXPECT_LE(rim, c.maxGain) << c.what;
    double maxValue = 0;
    cv::minMaxLoc(alpha, nullptr, &maxValue);
    EXPECT_LE(maxValue, 1.5) << c.what;
  }
  TemplateBlenderBGR other;
  other.setOffset(backToBackRig(800, 21).offsetText());
  cv::Mat untouched;
  other.calcFisheyeLuminaceCompensateAlpha(untouched, 200, 100, false);
  EXPECT_TRUE(untouched.empty());
}

TEST(LuminanceCompensation, TheCanvasComesFromTheDimensionTheLayoutUses) {
  // Side-by-side frames: the map is two squares of the requested height,
  // whatever width was asked for.
  const struct {
    // Widths 0 and 7 with height 100 both give 200 x 100, and a request for 1000 x 50 gives 100 x
    // 50.
    int lensType, width, height;
  } cases[] = {{39, 0, 100}, {39, 7, 100}, {52, 0, 100}, {52, 1000, 50}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    b.setOffset(backToBackRig(800, c.lensType).offsetText());
    cv::Mat alpha;
    b.calcFisheyeLuminaceCompensateAlpha(alpha, c.width, c.height, false);
    EXPECT_EQ(alpha.size(), cv::Size(2 * c.height, c.height)) << c.lensType << " " << c.width;
  }
  TemplateBlenderBGR b;
  b.setOffset(backToBackRig(800, 39).offsetText());
  cv::Mat untouched;
  b.calcFisheyeLuminaceCompensateAlpha(untouched, 200, 0, false);
  EXPECT_TRUE(untouched.empty()) << "no height, no canvas";
}

TEST(LuminanceCompensation, CircleOfRadiusZeroLeavesTheSquare) {
  // The centre's distance is 0 x infinity: no gain is read for it.
  cv::Mat square(9, 9, CV_32FC1, cv::Scalar(1.0f));
  // Every table entry is 1.2, so a single gain applied anywhere would leave a pixel other than 1.
  TemplateBlenderImpl::applyRadialGainCurve(std::vector<float>(102, 1.2f), square, 100, 4.0f, 4.0f, 0.0f);
  EXPECT_EQ(cv::countNonZero(square != 1.0f), 0);
}

TEST(LuminanceCompensation, VignettingGainsMoveIntoFisheyeSpace) {
  TemplateBlenderBGR b;
  b.setMapSize(400, 200);
  ASSERT_EQ(b.init(backToBackRig(800, 27).offsetText()).code, 0);
  cv::Mat alpha;
  b.calcFisheyeLuminaceCompensateAlpha(alpha, 200, 100, false);
  ASSERT_EQ(alpha.size(), cv::Size(200, 100));
  EXPECT_NEAR(alpha.at<float>(50, 50), 1.0f, 1e-3) << "the lens centre needs no gain";
  EXPECT_GT(alpha.at<float>(50, 3), 1.05f) << "near the rim the vignetting gain";
  // The call also changes the blender: once the gains are in the fisheye map, the template's own
  // gain maps have to hold 1 throughout, or the rim would be brightened twice. The reshape is
  // there because countNonZero takes one channel only.
  EXPECT_EQ(cv::countNonZero(b.lensGainMaps_.reshape(1) != 1.0f), 0)
      << "the blend no longer applies the gains";
}

}  // namespace
}  // namespace cvn::stitcher

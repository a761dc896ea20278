// Initialisation of the CPU seamless blender: the template blender it
// configures, the seam geometry, and the optical flow it sets up.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ColorAdjustment/bilinear_sample.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderNV12/template_blender_nv12.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// The concrete NV12 class is returned, not yet initialised, so tests can read its members after
// init. The seam mode picks the road: 0 blends by template and builds no flow, 5 builds the flow
// with forward and backward fds engines, 6 the one with block engines. The tests of the dynamic
// stitcher use 4.
std::shared_ptr<SeamlessBlenderNV12> blenderOf(int seamMode) {
  auto b = std::make_shared<SeamlessBlenderNV12>();
  b->setOptFlowType(seamMode);
  b->setMapSize(400, 200);
  return b;
}

// The refusal must come before a template blender is created, so a failed init leaves the pointer
// null and not a half-configured object.
TEST(SeamlessBlenderInit, RefusesWhatItCannotStitch) {
  auto oneLens = blenderOf(0);
  EXPECT_EQ(oneLens->init("1_1480_1520_1520_0_0_0_3040_3040_21").code, -10);
  EXPECT_EQ(oneLens->templateBlender_, nullptr);
}

TEST(SeamlessBlenderInit, BlockFlowOverTheSampledBelt) {
  auto b = blenderOf(6);
  // In this set-up the belt is sampled at a third of its full size each way: 180 by 3240 becomes
  // 60 by 1080.
  b->setSpeed(0);
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  ASSERT_NE(b->opticalFlow_, nullptr);
  // The flow object numbers its algorithms differently from the blender: seam mode 6 becomes
  // algorithm 5 here, as seam mode 5 becomes algorithm 4 in the dense flow test.
  EXPECT_EQ(b->opticalFlow_->algorithm, 5);
  ASSERT_NE(b->opticalFlow_->blockForward, nullptr);
  ASSERT_NE(b->opticalFlow_->blockBackward, nullptr);
  EXPECT_TRUE(b->opticalFlow_->blockForward->usable());
  // The engines take belts of the sampled size, nothing else.
  EXPECT_EQ(b->mapROI_.size(), cv::Size(60, 1080));
  EXPECT_FALSE(b->opticalFlow_->blockForward->InputValid(cv::Mat(1080, 60, CV_8UC1, cv::Scalar(0))));
  EXPECT_TRUE(b->opticalFlow_->blockForward->InputValid(cv::Mat(3240, 180, CV_8UC1, cv::Scalar(0))));
  // Holding a second shared pointer keeps the first object alive, so a replacement could not reuse
  // its address and pass as the same one.
  const std::shared_ptr<ulv::of::OpticalFlow> flow = b->opticalFlow_;
  b->resetOpticalFlow();
  EXPECT_EQ(b->opticalFlow_, flow) << "only the dense flow is reset";
}

// Init configures the template blender with the blend angle of 16 degrees and only then widens its
// own angle to 28. The two widths therefore differ on purpose in the wide case, and swapping those
// steps would change the template's blend.
TEST(SeamlessBlenderInit, WideBlendAngleHandsTheTransitionBandToTheTemplateBlender) {
  for (const bool wide : {false, true}) {
    auto b = blenderOf(4);
    b->setWideBlendAngle(wide);
    ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
    auto& t = *b->templateBlender_;
    EXPECT_FLOAT_EQ(t.blendWidth_, 16.0f) << "the template's width comes from the angle before";
    if (!wide) {
      EXPECT_FLOAT_EQ(b->blendAngle_, 16.0f);
      // Without the wide angle both the mask and the lookup map stay empty, so the template
      // blender has no transition band to fill.
      EXPECT_TRUE(t.aiZoneMask_.empty());
      EXPECT_TRUE(t.aiLookupMap_.empty());
      continue;
    }
    EXPECT_FLOAT_EQ(b->blendAngle_, 28.0f);
    ASSERT_EQ(t.aiZoneMask_.size(), b->leftAlpha_.size());
    ASSERT_EQ(t.aiZoneMask_.type(), CV_8UC1);
    int inside = 0;
    for (int y = 0; y < b->leftAlpha_.rows; ++y) {
      for (int x = 0; x < b->leftAlpha_.cols; ++x) {
        const float a = b->leftAlpha_.at<float>(y, x);
        // Both limits are exclusive. An alpha of 0.5 gives 255 in the mask, while 0.05 or 0.95
        // gives 0 although both lenses still contribute there.
        const bool band = a > 0.1f && a < 0.9f;
        inside += band ? 1 : 0;
        ASSERT_EQ(t.aiZoneMask_.at<uchar>(y, x), band ? 255 : 0) << y << " " << x;
      }
    }
    // If the alpha held no value inside the limits, an all-zero mask would satisfy the loop above;
    // this check rules that out.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(t.aiLookupMap_.data, b->line2SphereMap_.data) << "shared, not copied";
    // The range equals the default belt's angles, -200 to 200 degrees, which is 400 degrees and so
    // overlaps itself by 40.
    EXPECT_FLOAT_EQ(t.aiRangeMin_, -200.0f);
    EXPECT_FLOAT_EQ(t.aiRangeMax_, 200.0f);
  }
}

// With the wide blend angle the facade's AI blend puts the seam image, laid
// out as the belt, into the transition band and one lens's pixel elsewhere.
TEST(SeamlessBlenderInit, WideBlendAngleAiBlendFillsTheTransitionBandFromTheSeamImage) {
  SeamlessBlender facade(0, 0);
  facade.setMapSize(400, 200);
  facade.setOptFlowType(4);
  facade.setWideBlendAngle(true);
  ASSERT_EQ(facade.init(backToBackRig(200, 21).offsetText()).code, 0);
  // The facade hides the alpha and the belt maps; the cast reaches them so that the test can find
  // the band and size the seam image.
  auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(facade.implementation());
  ASSERT_NE(impl, nullptr);
  // Each pair of colours differs by 180 in two channels, far more than the tolerance of one level,
  // so the source of a pixel can be read from its colour.
  const cv::Vec3b seam(200, 20, 20), lens0(20, 200, 20), lens1(20, 20, 200);
  // The seam image must have the size of a belt map, because the band's pixels are looked up in it
  // by belt position.
  const cv::Mat ai(impl->fisheye2LineMaps_[0].size(), CV_8UC3, cv::Scalar(seam[0], seam[1], seam[2]));
  const cv::Mat left(200, 200, CV_8UC3, cv::Scalar(lens0[0], lens0[1], lens0[2]));
  const cv::Mat right(200, 200, CV_8UC3, cv::Scalar(lens1[0], lens1[1], lens1[2]));
  cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(facade.blendImageAI(left, right, ai, out), 0);
  // The bilinear sample of a flat image may round one level off.
  const auto isSeam = [&](const cv::Vec3b& px) {
    // The subtraction is done on integers because cv::Vec3b saturates: 19 minus 20 would give 0
    // there and hide a difference.
    return cv::norm(cv::Vec3i(px) - cv::Vec3i(seam), cv::NORM_INF) <= 1;
  };
  // Pixels of the band are counted, not asserted one by one, as a few may fall off the seam image.
  // With a band of 1000 pixels, more than 970 must come from it.
  int band = 0, fromSeam = 0;
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const float a = impl->leftAlpha_.at<float>(y, x);
      const cv::Vec3b px = out.at<cv::Vec3b>(y, x);
      if (a > 0.1f && a < 0.9f) {
        ++band;
        fromSeam += isSeam(px) ? 1 : 0;
      } else {
        // Outside the band it is enough that the seam colour is absent; which of the two lenses
        // supplied the pixel is not checked.
        ASSERT_FALSE(isSeam(px)) << y << " " << x << " lies outside the band";
      }
    }
  }
  ASSERT_GT(band, 0);
  // A band pixel whose belt lookup falls off the seam image keeps its lens pixel.
  EXPECT_GT(fromSeam, band * 97 / 100) << fromSeam << " of " << band;
}

// The settings made before init must arrive in the template blender under its own names: the
// two-stream setting as separateLensImages_, the drone setting as disableLensTypeRules_, and the
// ratio as a width of 0.5 times 16, which is 8 degrees.
TEST(SeamlessBlenderInit, TemplateRoadConfiguresTheTemplateBlender) {
  auto b = blenderOf(0);
  b->setBlendAngleRatio(0.5f);
  b->setTwoStreamInput(1);
  b->setDrone(true);
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  // The NV12 blender must have created the NV12 kind of template blender; any other kind makes the
  // cast null and ends the test.
  auto t = std::dynamic_pointer_cast<TemplateBlenderNV12>(b->templateBlender_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->blenderType_, 4);
  EXPECT_FLOAT_EQ(t->blendWidth_, 8.0f) << "ratio times the blend angle";
  EXPECT_EQ(t->separateLensImages_, 1);
  EXPECT_TRUE(t->disableLensTypeRules_);
  EXPECT_EQ(t->mapWidth_, 400);
  EXPECT_EQ(b->opticalFlow_, nullptr) << "the template road builds no flow";
  cv::Mat map;
  b->getFish2SphereMap(map);
  // Equal data pointers mean one pixel buffer behind the getter, the blender and the template
  // blender, so a write through one of them is seen by the others.
  EXPECT_EQ(map.data, t->getFisheye2SphereMap().data) << "the maps are shared";
  EXPECT_EQ(b->lensMapRects_.size(), 2u);
  EXPECT_EQ(b->mapROI_, cv::Rect(0, 0, 180, 3240));
}

TEST(SeamlessBlenderInit, TemplateRoadBlendsThroughTheTemplateBlender) {
  SeamlessBlender facade(0, 0);
  facade.setMapSize(400, 200);
  ASSERT_EQ(facade.init(backToBackRig(200, 21).offsetText()).code, 0);
  const cv::Mat frame(200, 400, CV_8UC3, cv::Scalar(30, 60, 90));
  cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(facade.blendImageWithNotSetImage(frame, out), 0);
  // Columns 100 and 300 are the middles of the two seams, where each lens has a weight of one
  // half. A flat frame comes out unchanged there only if the weights add up to one.
  EXPECT_EQ(out.at<cv::Vec3b>(100, 100), cv::Vec3b(30, 60, 90));
  EXPECT_EQ(out.at<cv::Vec3b>(100, 300), cv::Vec3b(30, 60, 90));
}

// The facade asks for the lens type's default mask angle, into a vector of
// masks; an output of another kind gets none.
TEST(SeamlessBlenderInit, FisheyeMasksThroughTheFacade) {
  SeamlessBlender facade(NV12_CPU, 0);
  facade.setMapSize(400, 200);
  ASSERT_EQ(facade.init(backToBackRig(200, 41).offsetText()).code, 0);
  std::vector<cv::Mat> masks;
  facade.calcFisheyeMaskv(masks, 200, 200, 0.0f);
  ASSERT_EQ(masks.size(), 2u);
  auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(facade.implementation());
  std::vector<cv::Mat> expected;
  // The expected masks come from the template blender itself. The last argument, -1, has no
  // counterpart in the facade's call, so equal masks show that the facade passes that value on or
  // one with the same effect.
  impl->templateBlender_->calcFisheyeMaskv(expected, 200, 200, 0.0f, -1.0f);
  ASSERT_EQ(expected.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cv::norm(masks[i], expected[i], cv::NORM_INF), 0.0) << i;
  cv::Mat single;
  facade.calcFisheyeMaskv(single, 200, 200, 0.0f);
  EXPECT_TRUE(single.empty());
}

TEST(SeamlessBlenderInit, BlendAlphaRampsAcrossTheBlendAngle) {
  auto b = blenderOf(0);
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  // 400 columns: column c at longitude 360 - 0.9 c; the default blend angle
  // of 16 degrees ramps from 82 to 98 degrees off lens 0's axis. Row 99 is
  // half a row above the equator.
  const struct {
    // Column 310 lies at 360 - 279 = 81 degrees, just before the ramp, and 290 at 99, just past
    // it. Column 300 is at 90, the middle. Column 100 is at 270, which is again 90 degrees off the
    // axis, on the other side.
    int column;
    float left;
  } cases[] = {{0, 1.0f}, {310, 1.0f}, {300, 0.5f}, {290, 0.0f}, {200, 0.0f}, {100, 0.5f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(b->leftAlpha_.at<float>(99, c.column), c.left, 0.02f) << c.column;
    // The two alphas must be complementary, or the blend would brighten or darken the seam.
    EXPECT_NEAR(b->rightAlpha_.at<float>(99, c.column), 1.0f - c.left, 0.02f) << c.column;
  }
}

// A sphere pixel is taken to its belt position by the line map and back by the belt's own map; the
// round trip must end at the starting pixel to within 0.05.
TEST(SeamlessBlenderInit, LineMapsInvertTheirBelts) {
  auto b = blenderOf(0);
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  cv::Mat right(200, 400, CV_32FC2, cv::Scalar(-1, -1));
  // Init leaves only lens 0's line map in line2SphereMap_, so the test has the one for lens 1
  // calculated here from the right alpha.
  b->calcRightLine2SphereMap(right, b->rightAlpha_, 1);
  const cv::Mat* lineMaps[] = {&b->line2SphereMap_, &right};
  for (int lens = 0; lens < 2; ++lens) {
    int checked = 0;
    // Rows near the poles are left out, and steps of 20 rows and 3 columns keep the number of
    // samples small.
    for (int r = 40; r < 160; r += 20) {
      for (int c = 0; c < 400; c += 3) {
        const float a = b->leftAlpha_.at<float>(r, c);
        // Only pixels where both lenses contribute are followed. Written as a negation, the test
        // also skips a NaN alpha.
        if (!(a > 0.0f && a < 1.0f)) continue;
        const cv::Vec2f belt = lineMaps[lens]->at<cv::Vec2f>(r, c);
        // Without the wrap, the right belt's angles past its end lie below it.
        if (belt[1] > b->beltHeight_ - 1) continue;
        cv::Vec2f sphere(0, 0);
        bilinearSample32FC2Pixel(b->sphere2LineMaps_[lens], belt, sphere, 2);
        float dx = std::fabs(sphere[0] - c);
        // Columns wrap at 400, so the distance is taken the short way round: 399.98 against column
        // 0 is 0.02, not 399.98.
        dx = std::min(dx, 400 - dx);
        EXPECT_LT(dx, 0.05f) << lens << ": " << r << " " << c;
        EXPECT_NEAR(sphere[1], r, 0.05f) << lens << ": " << r << " " << c;
        ++checked;
      }
    }
    // The loop skips many pixels, so a minimum count keeps it from passing without having compared
    // anything.
    EXPECT_GT(checked, 20) << lens;
  }
}

TEST(SeamlessBlenderInit, NarrowBeltForLensTypesOfTheDynamicStitcher) {
  auto b = blenderOf(4);
  ASSERT_EQ(b->init(backToBackRig(200, 27).offsetText()).code, 0);
  EXPECT_EQ(b->mapROI_.width, 121);
  // The belt of 121 columns is centred in the full 180. Integer division puts its left edge at 59
  // / 2 = 29.
  EXPECT_EQ(b->mapROI_.x, (180 - 121) / 2);
}

// Init translates the blender's settings into the flow's. Stitch mode 0 selects temporal filter
// mode 2 and the other modes tried give 1; lens type 64 turns on the low texture bounds; the high
// engine level raises the finest scale from 1 to 4 in both directions.
TEST(SeamlessBlenderInit, OpticalFlowSetUpInTheFlowsOwnTerms) {
  const struct {
    const char* what;
    int lensType;
    int stitchMode;
    bool highLevel;
    int temporalFilterMode;
    bool lowTexture;
    int engineLevel;
  } cases[] = {
      {"stitch mode 1: short temporal window", 21, 1, false, 1, false, 1},
      {"stitch mode 0: long temporal window", 21, 0, false, 2, false, 1},
      {"another stitch mode keeps the default", 21, 5, false, 1, false, 1},
      {"lens type 64 bounds low texture", 64, 1, false, 1, true, 1},
      {"high engine level", 21, 1, true, 1, false, 4},
  };
  for (const auto& c : cases) {
    auto b = blenderOf(5);
    b->setStitchModeOfDIS(c.stitchMode);
    b->setHighFlowEngineLevel(c.highLevel);
    ASSERT_EQ(b->init(backToBackRig(200, c.lensType).offsetText()).code, 0) << c.what;
    const std::shared_ptr<ulv::of::OpticalFlow> flow = b->opticalFlow_;
    ASSERT_NE(flow, nullptr) << c.what;
    // The belt's 400 degrees over 3240 rows make about 0.1235 degrees per row. Bounds given in
    // degrees become rows when divided by this: 0.7407 gives about 6 rows and 1.4814 about 12.
    const float step = 400.0f / 3240.0f;
    EXPECT_EQ(flow->algorithm, 4) << c.what;
    ASSERT_NE(flow->fdsForward, nullptr) << c.what;
    ASSERT_NE(flow->fdsBackward, nullptr) << c.what;
    EXPECT_FLOAT_EQ(flow->boundsLow.x, 180.0f) << c.what;
    EXPECT_FLOAT_EQ(flow->boundsLow.y, 0.7407f / step) << c.what;
    EXPECT_FLOAT_EQ(flow->boundsHigh.x, 1.4814f / step) << c.what;
    EXPECT_FLOAT_EQ(flow->blurSigma, 0.8f) << c.what;
    EXPECT_EQ(flow->temporalFilterMode, c.temporalFilterMode) << c.what;
    EXPECT_EQ(flow->lowTextureBounds, c.lowTexture) << c.what;
    EXPECT_EQ(flow->patchStride, 3) << c.what;
    EXPECT_EQ(flow->fdsForward->finest_scale, c.engineLevel) << c.what;
    EXPECT_EQ(flow->fdsBackward->finest_scale, c.engineLevel) << c.what;
    // For the dense flow a reset builds a new object, so whatever init configured has to be
    // applied again. The engine level is checked to survive, and the old object is still held in
    // flow for the comparison of addresses.
    b->resetOpticalFlow();
    EXPECT_EQ(b->opticalFlow_->fdsForward->finest_scale, c.engineLevel) << "a reset keeps the level";
    EXPECT_NE(b->opticalFlow_, flow) << "a fresh flow object";
    ASSERT_EQ(b->opticalFlow_->flowMasks.size(), 2u) << c.what;
    EXPECT_EQ(b->opticalFlow_->flowMasks[0].size(), cv::Size(180, 3240));
    EXPECT_EQ(b->opticalFlow_->flowMasks[0].data, b->opticalFlow_->flowMasks[1].data)
        << "combined masks share pixels";
  }
}

// At 8.1 rows per degree from -200, rows 81 to 243 are -190 to -170 degrees and rows 2997 to 3159
// are 170 to 190. They are the same place one turn apart. The cold shoe modes move the inner edge
// of one range to 122 degrees off the belt's centre: 78 times 8.1 is 631 after truncation.
TEST(SeamlessBlenderInit, StitchRowRangesAroundTheWrap) {
  const struct {
    const char* what;
    bool singleSeam;
    int coldshoe;
    std::vector<std::pair<int, int>> rows;
  } cases[] = {
      {"two ranges of 20 degrees", false, 0, {{81, 243}, {2997, 3159}}},
      {"single seam", true, 0, {{81, 243}}},
      {"cold shoe 3 widens the first", false, 3, {{81, 631}, {2997, 3159}}},
      {"cold shoe 2 widens the second", false, 2, {{81, 243}, {2608, 3159}}},
  };
  for (const auto& c : cases) {
    auto b = blenderOf(4);
    ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
    // Both members are written after init, so the ranges must be derived from them at the time of
    // the call and not from values kept by init.
    b->singleSeam_ = c.singleSeam;
    b->coldshoeMode_ = c.coldshoe;
    std::vector<std::pair<int, int>> ranges;
    b->calcStitchRowRanges(ranges);
    EXPECT_EQ(ranges, c.rows) << c.what;
  }
}

TEST(SeamlessBlenderInit, BeltMasksValidityAndCutOuts) {
  auto b = blenderOf(0);
  ASSERT_EQ(b->init(backToBackRig(200, 33).offsetText()).code, 0);
  // The second map is a deep copy taken before the edits below, so lens 1 stays valid throughout
  // and its blanking mask must be empty.
  cv::Mat map0(4, 3, CV_32FC2, cv::Scalar(0.5, 0.5)), map1 = map0.clone();
  map0.at<cv::Vec2f>(0, 0) = cv::Vec2f(1.0f, 1.0f);
  map0.at<cv::Vec2f>(1, 0) = cv::Vec2f(0.0f, 0.5f);
  map0.at<cv::Vec2f>(2, 0) = cv::Vec2f(0.5f, 1.01f);
  // Init ran with lens type 33, which has a cut-out. Switching lens 0 to type 21 leaves the first
  // checks to the coordinates alone.
  b->lensTypes_[0] = 21;
  std::vector<cv::Mat> masks;
  b->calcBeltMasks(map0, map1, masks, false, false);
  EXPECT_EQ(masks[0].at<uchar>(0, 0), 255) << "exactly 1 is valid";
  EXPECT_EQ(masks[0].at<uchar>(1, 0), 0) << "0 is not";
  EXPECT_EQ(masks[0].at<uchar>(2, 0), 0) << "above 1 is not";
  std::vector<cv::Mat> blanking;
  b->calcBeltBlankingMasks(map0, map1, blanking);
  // Blanking masks mark what has no data: 255 where the belt mask has 0, and the other way round.
  ASSERT_EQ(blanking.size(), 2u);
  EXPECT_EQ(cv::countNonZero(blanking[0] != (255 - masks[0])), 0) << "the inverse, before cut-outs";
  EXPECT_EQ(cv::countNonZero(blanking[1]), 0);
  // Lens type 33 on a single-seam belt (-380 to 20 degrees): the cut-out
  // from 40 to 152 degrees lies past the last row and is clipped away.
  b->lensTypes_[0] = 33;
  // Over -380 to 20 degrees the cut-out would start at (40 + 380) times 8.1, which is row 3402,
  // beyond the 3240 rows. Unclipped, it would address rows outside the mask; clipped, it leaves
  // all pixels valid.
  b->beltStartAngle_ = -380.0f;
  b->beltEndAngle_ = 20.0f;
  const cv::Mat full(3240, 180, CV_32FC2, cv::Scalar(0.5, 0.5));
  EXPECT_NO_THROW(b->calcBeltMasks(full, full, masks, false, false));
  EXPECT_EQ(cv::countNonZero(masks[0]), 3240 * 180);
  // On the default belt the cut-out clears rows 1944 to 2850 beside the centre.
  b->beltStartAngle_ = -200.0f;
  // Now 40 degrees falls on (40 + 200) times 8.1, which is row 1944. The two lenses lose opposite
  // sides of the belt: lens 0 the right, at column 150, and lens 1 the left, at column 20. Row
  // 1000 lies before the cut-out.
  b->beltEndAngle_ = 200.0f;
  b->calcBeltMasks(full, full, masks, false, false);
  EXPECT_EQ(masks[0].at<uchar>(2000, 150), 0);
  EXPECT_EQ(masks[0].at<uchar>(2000, 100), 255);
  EXPECT_EQ(masks[1].at<uchar>(2000, 20), 0);
  EXPECT_EQ(masks[1].at<uchar>(1000, 20), 255);
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

TEST(SeamlessBlenderInit, DynamicStitcherSetUpOnTheBelt) {
  const struct {
    const char* what;
    int lensType;
    // The count is one more than the columns in use. The seven asked for below give 8, also on the
    // narrow belt, while lens type 40 replaces them by three and gives 4.
    int blockCols;  // with the edge block
  } cases[] = {
      {"plain lens", 21, 8},
      {"lens type 40: three columns", 40, 4},
      {"lens type 27: narrow belt", 27, 8},
  };
  for (const auto& c : cases) {
    auto b = blenderOf(4);
    // The dynamic stitcher is laid out on the belt maps, so it needs init first. A call made too
    // early returns -5 and leaves the ready flag unset, and the same object can still be set up
    // afterwards.
    EXPECT_EQ(b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, -5)
        << "no belt maps before init";
    EXPECT_FALSE(b->dynamicStitcherReady_);
    ASSERT_EQ(b->init(backToBackRig(200, c.lensType).offsetText()).code, 0) << c.what;
    ASSERT_EQ(b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0) << c.what;
    EXPECT_TRUE(b->dynamicStitcherReady_);
    std::vector<std::vector<cv::Rect>> blocks;
    int cols = 0, rows = 0;
    b->dynamicStitcher_.getBlockRects(blocks, cols, rows);
    EXPECT_EQ(rows, 60) << c.what;
    EXPECT_EQ(cols, c.blockCols) << c.what;
    std::vector<std::vector<cv::Rect>> searches;
    b->dynamicStitcher_.getSearchRects(searches);
    for (const auto& row : searches) {
      for (const cv::Rect& r : row) {
        // Search areas reach beyond their blocks, so those at the right and bottom edges must be
        // clipped to the belt, which is only 121 columns wide for lens type 27.
        EXPECT_LE(r.x + r.width, b->mapROI_.width) << c.what;
        EXPECT_LE(r.y + r.height, b->mapROI_.height) << c.what;
      }
    }
    std::vector<int> excluded;
    b->dynamicStitcher_.getExcludedRows(excluded);
    EXPECT_FALSE(excluded.empty()) << "the belt's doubled rows around the wrap";
  }
}

// The stitcher's per-row limits, as the blender set them.
struct InspectedSticher : cvn::DynamicSticher {
  // Copying the stitcher into a derived type gives access to the inherited member named below
  // without changing the blender's own object.
  explicit InspectedSticher(const cvn::DynamicSticher& s) : cvn::DynamicSticher(s) {}
  using cvn::DynamicSticher::rowMaxSlope_;
};

// Near both belt ends the flows of lens types 19, 27, 41 and 42 may lean at
// most ten degrees off the seam's normal, a slope of tan(10 degrees); the
// other rows and lens types have no such limit.
TEST(SeamlessBlenderInit, BeltEndRowsOfSomeLensTypesLimitTheFlowsSlope) {
  const float tenDegrees = std::tan(10.0f * static_cast<float>(M_PI) / 180.0f);
  // Lens type 21 is the control: it has no limit in any row, so its slopes must all be -1.
  for (const int lensType : {21, 19, 27, 41, 42}) {
    auto b = blenderOf(4);
    ASSERT_EQ(b->init(backToBackRig(200, lensType).offsetText()).code, 0) << lensType;
    ASSERT_EQ(b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0) << lensType;
    const std::vector<float> slopes = InspectedSticher(b->dynamicStitcher_).rowMaxSlope_;
    ASSERT_EQ(slopes.size(), 60u) << lensType;
    for (int row = 0; row < 60; ++row) {
      // The index counts block rows, of which there are 60, not the belt's pixel rows. Four of
      // them near each end carry the limit, a slope of about 0.176.
      const bool limited = lensType != 21 && ((row >= 4 && row <= 7) || (row >= 54 && row <= 57));
      EXPECT_FLOAT_EQ(slopes[row], limited ? tenDegrees : -1.0f) << "lens type " << lensType << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace cvn::stitcher

// Colour adjustment between the lenses, on the maps of a template blender.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ColorAdjustment/color_adjust.h"
#include "ColorAdjustment/color_adjustment.h"
#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// The template is 2:1, so a column spans 0.9 degrees, and kH is also the side of each lens's
// square in the frame.
constexpr int kW = 400, kH = 200;

// Column of a longitude in degrees on a kW-column template.
int column(double longitude) { return static_cast<int>(std::lround((360.0 - longitude) / 360.0 * kW)) % kW; }

// A blender set up only for its maps and alphas, which the tests hand to the colour classes. The
// map size is set before init, and a failed init is reported without stopping the constructor.
struct Rig {
  TemplateBlenderBGR blender;
  explicit Rig(int lensType) {
    blender.setMapSize(kW, kH);
    EXPECT_EQ(blender.init(backToBackRig(kH, lensType).offsetText()).code, 0);
  }
  cv::Mat left() { return blender.leftAlpha_; }
  // Both entries are views into the blender's map and share its pixels, so the Rig has to outlive
  // their use.
  std::vector<cv::Mat> lensMaps() {
    return {blender.fisheye2SphereMap_(blender.lensRects_[0]),
            blender.fisheye2SphereMap_(blender.lensRects_[1])};
  }
};

// Lens 0's half of the side-by-side frame at one level, lens 1's at another.
cv::Mat twoLevels(int type, double lens0, double lens1) {
  cv::Mat frame(kH, 2 * kH, type);
  frame.colRange(0, kH).setTo(cv::Scalar::all(lens0));
  frame.colRange(kH, 2 * kH).setTo(cv::Scalar::all(lens1));
  return frame;
}

// Wires an adjustment to the rig's maps. Lens 1's alpha is one minus lens 0's, so the two weights
// add up to 1 at each pixel.
std::shared_ptr<ColorAdjustment> adjustment(Rig& rig, int mode, bool edges = false) {
  auto a = std::make_shared<ColorAdjustment>();
  a->setLensOffset(rig.blender.lensOffset_);
  a->setSphereMap(rig.blender.sphereMap_);
  cv::Mat complement = 1.0 - rig.left();
  a->setAlphaMaps({rig.left(), complement});
  a->setLensMaps(rig.lensMaps());
  a->setMode(mode);
  a->setEdgeCompensation(edges);
  return a;
}

// Only mode 1 with unequal lenses may move the gains away from 1; the other rows pin down the
// cases that must leave them alone.
TEST(ColorAdjustment, GainImageByMode) {
  Rig rig(21);
  const struct {
    const char* what;
    int mode;
    double lens1;
    bool allOnes;
  } cases[] = {
      {"mode 0 adjusts nothing", 0, 120, true},
      {"an unknown mode adjusts nothing", 3, 120, true},
      {"tone tables leave the gains", 2, 120, true},
      {"equal lenses need no gain", 1, 100, true},
      {"a brighter lens 1 is ramped toward the mean", 1, 120, false},
  };
  for (const auto& c : cases) {
    auto a = adjustment(rig, c.mode);
    const cv::Mat frame = twoLevels(CV_8UC3, 100, c.lens1);
    a->apply({frame, frame});
    cv::Mat gains;
    a->getGainImage(gains);
    // The gain image stacks lens 0's template over lens 1's, hence the doubled height.
    ASSERT_EQ(gains.size(), cv::Size(kW, 2 * kH)) << c.what;
    // The infinity norm takes the largest deviation of any pixel and channel, so one stray gain is
    // enough to fail.
    const bool ones = cv::norm(gains, cv::Mat(gains.size(), CV_32FC3, cv::Scalar::all(1)),
                               cv::NORM_INF) < 1e-3;
    EXPECT_EQ(ones, c.allOnes) << c.what;
  }
}

// Levels 100 and 120 have to meet where the lenses join. With the mean of 110 as target, gains of
// 1.1 and 0.917 bring both sides to 110 and the ratio to 1.
TEST(ColorAdjustment, SeamMeansMeetAfterTheRamps) {
  Rig rig(21);
  auto a = adjustment(rig, 1);
  const cv::Mat frame = twoLevels(CV_8UC3, 100, 120);
  a->apply({frame, frame});
  cv::Mat gains;
  a->getGainImage(gains);
  // The seam lies at these two longitudes, columns 300 and 100; the rows test it on the equator
  // and 40 rows to either side.
  for (const double longitude : {90.0, 270.0}) {
    const int c = column(longitude);
    for (const int row : {60, 100, 140}) {
      const float g0 = gains.at<cv::Vec3f>(row, c)[1], g1 = gains.at<cv::Vec3f>(kH + row, c)[1];
      EXPECT_NEAR(100 * g0 / (120 * g1), 1.0, 0.02) << longitude << " " << row;
    }
  }
  // The ramp has to fade out completely towards a lens's own axis, column 0 for lens 0 and column
  // 200 for lens 1.
  EXPECT_FLOAT_EQ(gains.at<cv::Vec3f>(kH / 2, column(0))[0], 1.0f) << "lens 0 on its axis";
  EXPECT_FLOAT_EQ(gains.at<cv::Vec3f>(kH + kH / 2, column(180))[0], 1.0f) << "lens 1 on its axis";
}

TEST(ColorAdjustment, EdgeFactorsGrowPastNinetyPercentOfTheCircle) {
  Rig rig(21);
  auto a = adjustment(rig, 1, true);
  // Equal levels keep the ramps at 1, so what remains in the gains is the edge factor alone.
  const cv::Mat frame = twoLevels(CV_8UC3, 100, 100);
  a->apply({frame, frame});
  cv::Mat gains;
  a->getGainImage(gains);
  EXPECT_FLOAT_EQ(gains.at<cv::Vec3f>(kH / 2, column(0))[2], 1.0f);
  // At the seam a lens sees 90 of its 95 degrees: about 0.95 of the radius.
  const float seam = gains.at<cv::Vec3f>(kH / 2, column(90))[2];
  EXPECT_GT(seam, 1.03f);
  EXPECT_LT(seam, 1.06f);
}

// An 8-bit frame gives a table of 256 entries, one per level; a 16-bit frame must leave the table
// empty.
TEST(ColorAdjustment, ToneTablesOnlyForEightBitFrames) {
  Rig rig(21);
  auto bytes = adjustment(rig, 2);
  const cv::Mat frame = twoLevels(CV_8UC3, 100, 120);
  bytes->apply({frame, frame});
  ASSERT_EQ(bytes->getLens0Lut().size(), 256u);
  EXPECT_GT(bytes->getLens0Lut()[100][0], bytes->getLens1Lut()[100][0])
      << "the darker lens 0 is lifted against lens 1";
  auto words = adjustment(rig, 2);
  const cv::Mat deep = twoLevels(CV_16UC1, 1000, 1200);
  words->apply({deep, deep});
  EXPECT_TRUE(words->getLens0Lut().empty());
}

// The rows mirror each other: what lens 0 has on +x, lens 1 has on -x, and on the seam both have
// full weight and the same gain.
TEST(ColorAdjust, VignettingAndWeightsByAxisAngle) {
  Rig rig(27);
  ColorAdjust adjust;
  adjust.setOffset(backToBackRig(kH, 27).offsetText());
  adjust.setSphereMap(rig.blender.sphereMap_);
  adjust.setLensMaps(rig.lensMaps());
  adjust.calculate();
  cv::Mat gains;
  adjust.getVignetteGainMap(gains);
  ASSERT_EQ(gains.size(), cv::Size(kW, 2 * kH));
  const struct {
    const char* what;
    double longitude;
    float weight0, weight1, gain0, gain1;
  } cases[] = {
      {"on the +x axis", 0, 0.0f, 1.0f, 1.0f, 3.88f},
      {"on the seam", 90, 1.0f, 1.0f, 1.08f, 1.08f},
      {"on the -x axis", 180, 1.0f, 0.0f, 3.88f, 1.0f},
  };
  const int row = kH / 2;
  for (const auto& c : cases) {
    const int col = column(c.longitude);
    EXPECT_NEAR(adjust.adjustWeights()[0].at<cv::Vec3f>(row, col)[0], c.weight0, 2e-3) << c.what;
    EXPECT_NEAR(adjust.adjustWeights()[1].at<cv::Vec3f>(row, col)[0], c.weight1, 2e-3) << c.what;
    EXPECT_NEAR(gains.at<cv::Vec3f>(row, col)[0], c.gain0, 0.03) << c.what;
    EXPECT_NEAR(gains.at<cv::Vec3f>(kH + row, col)[0], c.gain1, 0.03) << c.what;
  }
  EXPECT_EQ(adjust.stripWidth(), kW);
  // Integer division gives 400 / 36 = 11 rows.
  EXPECT_EQ(adjust.stripHeight(), kW / 36);
  cv::Mat blenderGains;
  rig.blender.getLeftLensGainMap(blenderGains);
  EXPECT_LT(cv::norm(blenderGains, gains.rowRange(0, kH), cv::NORM_INF), 1e-6)
      << "the blender keeps the same maps for lens types 27 and 17";
}

TEST(ColorAdjust, SeamStripGivesLensZeroTheOtherLensColour) {
  Rig rig(27);
  ColorAdjust adjust;
  adjust.setOffset(backToBackRig(kH, 27).offsetText());
  adjust.setSphereMap(rig.blender.sphereMap_);
  adjust.setLensMaps(rig.lensMaps());
  adjust.calculate();
  std::vector<cv::Mat> before;
  adjust.getGainMaps(before);
  const cv::Vec3f w = adjust.adjustWeights()[0].at<cv::Vec3f>(kH / 2, column(60));
  // The gain map mixes 1 and the lens gain by the weight, 1 - w + w * g, which with g = 0 leaves 1
  // - w.
  EXPECT_NEAR(before[0].at<cv::Vec3f>(kH / 2, column(60))[0], 1 - w[0], 1e-6)
      << "zero gains before a measurement give 1 - w";
  adjust.measureLensGains(twoLevels(CV_8UC3, 100, 120));
  // Lens 0 is matched to lens 1, 120 / 100 = 1.2, and lens 1 stays the reference at exactly 1.
  EXPECT_NEAR(adjust.lensGain(0)[1], 1.2f, 0.01f);
  EXPECT_EQ(adjust.lensGain(1), cv::Vec3f(1, 1, 1));
}

}  // namespace
}  // namespace cvn::stitcher

// What the template blender answers to set-ups it cannot blend through: a
// rotation, map or alpha the kernels would misread, a projection, blend type
// or colour adjustment no kernel draws, and lens values or a blend width that
// give no meaningful template.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;
using testing::DualFisheyeRig;

// NaN compares false with any number, so a range test of the form "below the minimum or above the
// maximum" lets it pass. The cases plant it in matrices and in the blend width to show that it is
// refused all the same.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Goes through the facade to build the blender, then keeps only the implementation: the returned
// pointer shares ownership, so the object outlives the local facade. The map size has to be set
// before init, which builds the template at that size. Each case asks for a new blender, so a
// setting refused in one case cannot colour the next.
std::shared_ptr<TemplateBlenderImpl> initialisedBlender() {
  TemplateBlender facade(BGR_CPU, 0);
  auto impl = std::dynamic_pointer_cast<TemplateBlenderImpl>(facade.implementation());
  impl->setMapSize(200, 100);
  EXPECT_EQ(impl->init(backToBackRig(100, 21).offsetText()).code, 0);
  return impl;
}

// Copying a cv::Mat copies its header and not its pixels, so the NaN lands in the caller's buffer;
// callers therefore pass a clone. In a 3 x 3 matrix the element hit is (1, 0), in a lens map of
// 200 rows it is column 0 of row 100, the first row of lens 1's block.
cv::Mat withNaN(cv::Mat m) {
  m.ptr<float>(m.rows / 2)[0] = kNaN;
  return m;
}

// The setters report nothing here; a refusal shows only in the status of the blends that follow.
// Both entry points are tried after each set-up, and a refused set-up must make both return -1.
TEST(TemplateBlenderBadInput, SetUpsTheKernelsCannotReadAnswerEveryBlend) {
  const cv::Mat frame(100, 200, CV_8UC3, cv::Scalar::all(60));
  const cv::Mat eye3 = cv::Mat::eye(3, 3, CV_32F);
  // A 3 x 3 view into this matrix has rows 16 bytes apart instead of 12, so its nine floats do not
  // lie in one run. Reading them as one run would pick up the fourth column; the expected 0 and
  // the right colour need the row step to be honoured.
  cv::Mat padded = cv::Mat::eye(4, 4, CV_32F);
  struct Case {
    const char* what;
    std::function<void(TemplateBlenderImpl&)> setUp;
    int expected;
  } cases[] = {
      {"no rotation", [](TemplateBlenderImpl&) {}, 0},
      {"3 x 3 float identity", [&](TemplateBlenderImpl& b) { b.setRotation(eye3); }, 0},
      {"3 x 3 view into a larger matrix",
       [&](TemplateBlenderImpl& b) { b.setRotation(padded(cv::Rect(0, 0, 3, 3))); }, 0},
      {"empty rotation after a refused one",
       [](TemplateBlenderImpl& b) {
         // The order is the point: the 2 x 2 matrix is refused, and the empty one after it means
         // "no rotation" and must clear that refusal, so the blend works again.
         b.setRotation(cv::Mat::eye(2, 2, CV_32F));
         b.setRotation(cv::Mat());
       },
       0},
      {"3 x 3 double identity", [](TemplateBlenderImpl& b) { b.setRotation(cv::Mat::eye(3, 3, CV_64F)); }, -1},
      {"2 x 2 rotation", [](TemplateBlenderImpl& b) { b.setRotation(cv::Mat::eye(2, 2, CV_32F)); }, -1},
      {"1 x 9 rotation", [](TemplateBlenderImpl& b) { b.setRotation(cv::Mat::ones(1, 9, CV_32F)); }, -1},
      {"3 x 3 of three channels", [](TemplateBlenderImpl& b) { b.setRotation(cv::Mat::zeros(3, 3, CV_32FC3)); }, -1},
      {"singular rotation", [](TemplateBlenderImpl& b) { b.setRotation(cv::Mat::zeros(3, 3, CV_32F)); }, -1},
      {"NaN in the rotation", [&](TemplateBlenderImpl& b) { b.setRotation(withNaN(eye3.clone())); }, -1},
      {"infinite rotation",
       [&](TemplateBlenderImpl& b) { b.setRotation(eye3 * std::numeric_limits<float>::infinity()); }, -1},
      {"NaN in the lens map",
       [](TemplateBlenderImpl& b) { b.setFisheye2SphereMap(withNaN(b.getFisheye2SphereMap().clone())); }, -1},
      {"one-channel lens map",
       [](TemplateBlenderImpl& b) { b.setFisheye2SphereMap(cv::Mat::zeros(200, 200, CV_32FC1)); }, -1},
      {"lens map of one lens block",
       [](TemplateBlenderImpl& b) { b.setFisheye2SphereMap(b.getFisheye2SphereMap().rowRange(0, 100).clone()); }, -1},
      {"glide-lock map with NaN",
       [](TemplateBlenderImpl& b) {
         // The ordinary lens map stays as init built it, yet both blends are expected to fail: a
         // bad glide-lock map is enough.
         b.setFisheye2SphereMapForGlideLock(withNaN(b.getFisheye2SphereMap().clone()));
       },
       -1},
      {"a valid lens map after a refused one",
       [](TemplateBlenderImpl& b) {
         // The built map is copied before the empty one is handed over, so there is something
         // valid to put back. The expected 0 shows that a refusal lasts only until a good map
         // arrives.
         const cv::Mat good = b.getFisheye2SphereMap().clone();
         b.setFisheye2SphereMap(cv::Mat());
         b.setFisheye2SphereMap(good);
       },
       0},
  };
  for (const Case& c : cases) {
    auto blender = initialisedBlender();
    c.setUp(*blender);
    // The output starts at 5 and the frame is 60, so a pixel tells whether a kernel wrote it. It
    // is also half the template's size each way, which makes the blend scale its look-ups.
    cv::Mat out(50, 100, CV_8UC3, cv::Scalar::all(5));
    EXPECT_EQ(blender->blendImage(frame, out), c.expected) << c.what;
    EXPECT_EQ(blender->blend(frame, out, 0), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(out.at<cv::Vec3b>(25, 50), cv::Vec3b::all(60)) << c.what;
    } else {
      // countNonZero takes single-channel input only, so the 50 x 100 three-channel output is
      // viewed as 50 x 300 values. As both calls wrote to the same matrix, this covers both
      // refusals.
      EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0) << c.what << ": the output is untouched";
    }
  }
}

// These settings are made on a blender that is already initialised and show up as a failure at
// blend time. The two-input overload of blendImage is tried as well, so all three paths must agree
// on the refusal.
TEST(TemplateBlenderBadInput, SetUpsWithoutAKernelFailTheBlend) {
  const cv::Mat frame(100, 200, CV_8UC3, cv::Scalar::all(60));
  struct Case {
    const char* what;
    std::function<void(TemplateBlenderImpl&)> setUp;
    int expected;
  } cases[] = {
      {"equirectangular, blend type 0", [](TemplateBlenderImpl&) {}, 0},
      {"projection type 2", [](TemplateBlenderImpl& b) { b.setProjectionType(2); }, -1},
      {"blend type 3", [](TemplateBlenderImpl& b) { b.setBlendType(3); }, -1},
      {"colour adjustment mode 2",
       [](TemplateBlenderImpl& b) {
         b.setColorAdjustEnable(true);
         b.setColorAdjustMode(2);
       },
       -1},
      {"colour gains of raw frames on a colour blender",
       [](TemplateBlenderImpl& b) {
         b.setColorAdjustEnable(true);
         b.setColorAdjustMode(5);
       },
       -1},
      {"colour adjustment switched on after init",
       [](TemplateBlenderImpl& b) {
         // Mode 0 is valid when it is enabled before init, as the uniform colour test in
         // template_blender_test.cpp does. Enabling it afterwards must fail the blend, so the
         // order of the calls matters for this mode.
         b.setColorAdjustEnable(true);
         b.setColorAdjustMode(0);
       },
       -1},
  };
  for (const Case& c : cases) {
    auto blender = initialisedBlender();
    c.setUp(*blender);
    cv::Mat out(50, 100, CV_8UC3, cv::Scalar::all(5));
    EXPECT_EQ(blender->blend(frame, out, 0), c.expected) << c.what;
    EXPECT_EQ(blender->blendImage(frame, out), c.expected) << c.what;
    EXPECT_EQ(blender->blendImage(frame, frame, out), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(out.at<cv::Vec3b>(25, 50), cv::Vec3b::all(60)) << c.what;
    } else {
      EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0) << c.what << ": the output is untouched";
    }
  }
}

// The gain map has the layout of the lens map: 200 rows for two blocks of 100, with one float gain
// per colour channel. Half the rows or a single channel is refused.
TEST(TemplateBlenderBadInput, GainBlendNeedsAGainMapOverBothLenses) {
  const cv::Mat frame(100, 200, CV_8UC3, cv::Scalar::all(60));
  const struct {
    const char* what;
    cv::Mat gains;
    int expected;
  } cases[] = {
      {"gains of one over both lens blocks", cv::Mat(200, 200, CV_32FC3, cv::Scalar::all(1.0f)), 0},
      {"no gain map", cv::Mat(), -1},
      {"gains of one lens block", cv::Mat(100, 200, CV_32FC3, cv::Scalar::all(1.0f)), -1},
      {"one-channel gains", cv::Mat(200, 200, CV_32FC1, cv::Scalar(1.0f)), -1},
  };
  for (const auto& c : cases) {
    auto blender = initialisedBlender();
    // Unlike mode 0 in the test above, mode 4 may be switched on after init; what it needs is the
    // gain map set below.
    blender->setColorAdjustEnable(true);
    blender->setColorAdjustMode(4);
    blender->setColorGainMap(c.gains);
    cv::Mat out(50, 100, CV_8UC3, cv::Scalar::all(5));
    EXPECT_EQ(blender->blend(frame, out, 0), c.expected) << c.what;
    EXPECT_EQ(blender->blendImage(frame, out), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(out.at<cv::Vec3b>(25, 50), cv::Vec3b::all(60)) << c.what;
    } else {
      EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0) << c.what << ": the output is untouched";
    }
  }
}

TEST(TemplateBlenderBadInput, LookUpTableBlendNeedsAFullTablePerLens) {
  std::vector<cv::Vec3b> identity(256);
  // Entry v holds v, so a sample of 60 comes out as 60 and the good case can share the plain
  // colour check.
  for (int v = 0; v < 256; ++v) identity[v] = cv::Vec3b::all(static_cast<uchar>(v));
  // An 8-bit sample can be 255, which needs 256 entries; with 255 entries that value would index
  // one past the end.
  const std::vector<cv::Vec3b> shortTable(255, cv::Vec3b::all(0));
  const struct {
    const char* what;
    std::vector<cv::Vec3b> lut0, lut1;
    int expected;
  } cases[] = {
      {"identity tables", identity, identity, 0},
      {"no tables", {}, {}, -1},
      {"lens 1 one entry short", identity, shortTable, -1},
  };
  for (const auto& c : cases) {
    auto b = initialisedBlender();
    std::vector<cv::Mat> lenses(2, cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(60)));
    cv::Mat out(50, 100, CV_8UC3, cv::Scalar::all(5));
    // The kernel is called directly with the blender's own map, alpha and mask, because the tables
    // are arguments of this call. The 200 and 100 repeat the template size set in
    // initialisedBlender.
    EXPECT_EQ(b->alphaBlend(lenses, out, b->getFisheye2SphereMap(), b->getAlpha(), b->lensMask_, c.lut0,
                            c.lut1, b->getSphereMap(), cv::Mat(), 200, 100, 2),
              c.expected)
        << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(out.at<cv::Vec3b>(25, 50), cv::Vec3b::all(60)) << c.what;
    } else {
      EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0) << c.what << ": the output is untouched";
    }
  }
}

TEST(TemplateBlenderBadInput, SixteenBitLogoBlendStillBlendsTheLenses) {
  const cv::Mat gains(200, 200, CV_32FC3, cv::Scalar::all(1.0f));
  const cv::Mat logo(10, 20, CV_8UC3, cv::Scalar::all(200)), logoAlpha(10, 20, CV_8UC1, cv::Scalar(255));
  for (const bool withLogo : {false, true}) {
    auto b = initialisedBlender();
    // 6000 does not fit in 8 bits: a kernel that narrowed the samples would give 112 by wrapping
    // or 255 by saturating, so the exact 6000 below proves 16-bit arithmetic.
    std::vector<cv::Mat> lenses(2, cv::Mat(100, 200, CV_16UC3, cv::Scalar::all(6000)));
    cv::Mat out(50, 100, CV_16UC3, cv::Scalar::all(5));
    EXPECT_EQ(b->alphaBlendLogo(lenses, out, b->getFisheye2SphereMap(), b->getAlpha(), gains, b->lensMask_,
                                b->getSphereMap(), cv::Mat(), withLogo ? logo : cv::Mat(),
                                withLogo ? logoAlpha : cv::Mat(), 200, 100, 2),
              0);
    EXPECT_EQ(out.at<cv::Vec3w>(25, 50), cv::Vec3w::all(6000)) << (withLogo ? "with" : "without") << " a logo";
  }
}

TEST(TemplateBlenderBadInput, RefusedAlphasLeaveTheTemplate) {
  // Column c holds c / 199, from 0 at the left edge to 1 at the right. The template built by init
  // has a different shape, so the two can be told apart by their largest difference.
  const cv::Mat ramp = [] {
    cv::Mat m(100, 200, CV_32FC1);
    for (int c = 0; c < m.cols; ++c) m.col(c).setTo(c / 199.0);
    return m;
  }();
  const struct {
    const char* what;
    std::vector<cv::Mat> alphas;
    bool taken;
  } cases[] = {
      {"two float alphas", {ramp, ramp}, true},
      {"NaN in the second alpha", {ramp, withNaN(ramp.clone())}, false},
      {"8-bit alphas", {cv::Mat(100, 200, CV_8UC1, cv::Scalar(1)), cv::Mat(100, 200, CV_8UC1, cv::Scalar(1))}, false},
      {"an empty alpha", {ramp, cv::Mat()}, false},
  };
  for (const auto& c : cases) {
    auto blender = initialisedBlender();
    cv::Mat before;
    blender->getLeftAlpha(before);
    // Without the copy, the matrix could share pixels with the blender's alpha and would then
    // change along with it, making the comparison below pass whatever setAlpha did.
    before = before.clone();
    blender->setAlpha(c.alphas);
    cv::Mat after;
    blender->getLeftAlpha(after);
    EXPECT_EQ(cv::norm(after, ramp, cv::NORM_INF) < 1e-5, c.taken) << c.what;
    // The list is taken whole or not at all: in the NaN case the first alpha is good, yet the left
    // alpha must stay exactly as it was.
    if (!c.taken) EXPECT_EQ(cv::norm(after, before, cv::NORM_INF), 0.0) << c.what;
    EXPECT_TRUE(cv::checkRange(after)) << c.what;
  }
  auto blender = initialisedBlender();
  blender->setAlpha(ramp);
  cv::Mat left;
  blender->getLeftAlpha(left);
  EXPECT_GT(cv::norm(left, ramp, cv::NORM_INF), 0.1) << "one matrix is no list of alphas";
}

TEST(TemplateBlenderBadInput, InitRefusesLensValuesAndBlendWidthsWithoutATemplate) {
  // Starts from a valid rig, changes one value and writes the offset text, so a refusal can only
  // come from that value.
  const auto rig = [](const std::function<void(DualFisheyeRig&)>& change) {
    DualFisheyeRig r = backToBackRig(100, 21);
    change(r);
    return r.offsetText();
  };
  const struct {
    const char* what;
    std::string offset;
    float blendWidth;
    int expected;
  } cases[] = {
      {"the rig", rig([](DualFisheyeRig&) {}), 10.0f, 0},
      {"no blend width", rig([](DualFisheyeRig&) {}), 0.0f, 0},
      {"frame width 0", rig([](DualFisheyeRig& r) { r.frameWidth = 0; }), 10.0f, -10},
      {"frame height 0", rig([](DualFisheyeRig& r) { r.frameHeight = 0; }), 10.0f, -10},
      {"circle radius 0", rig([](DualFisheyeRig& r) { r.lenses[1].radius = 0; }), 10.0f, -10},
      {"lens type without a field of view", rig([](DualFisheyeRig& r) { r.lensType = 7; }), 10.0f, -10},
      {"NaN blend width", rig([](DualFisheyeRig&) {}), kNaN, -10},
      {"negative blend width", rig([](DualFisheyeRig&) {}), -5.0f, -10},
      {"blend width past a half turn", rig([](DualFisheyeRig&) {}), 200.0f, -10},
  };
  for (const auto& c : cases) {
    TemplateBlender facade(BGR_CPU, 0);
    auto blender = std::dynamic_pointer_cast<TemplateBlenderImpl>(facade.implementation());
    blender->setMapSize(200, 100);
    // Set before init, because init turns the width into the seam's weights and is the call that
    // refuses a bad one.
    blender->setBlendWidth(c.blendWidth);
    EXPECT_EQ(blender->init(c.offset).code, c.expected) << c.what;
    // A refusal has to come before anything is built. This differs from an exception during init,
    // which gives -4 and keeps the maps made so far.
    EXPECT_EQ(blender->getSphereMap().empty(), c.expected != 0) << c.what;
  }
}

}  // namespace
}  // namespace cvn::stitcher

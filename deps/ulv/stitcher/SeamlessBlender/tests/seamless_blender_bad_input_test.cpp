// What the seamless blender answers to settings and set-ups it cannot stitch
// through: blend angles and ratios that lay out no belt, lens offsets without
// a template, and template images, maps and alphas its template blender would
// misread, before and after init.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;
using testing::DualFisheyeRig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The blender comes back before init, so a case can run its setters on either side of that call.
// With a map size of 400 by 200, an output image has 200 rows and 400 columns, and a lens map has
// 400 rows, one lens above the other.
std::unique_ptr<SeamlessBlender> configured() {
  auto b = std::make_unique<SeamlessBlender>(BGR_CPU, 0);
  b->setMapSize(400, 200);
  b->setSpeed(0);
  return b;
}

// Settings are applied before init, and what they do is judged by the code init returns: 0 when a
// belt can be laid out, -10 when it cannot.
TEST(SeamlessBlenderBadInput, InitRefusesSettingsThatLayOutNoBelt) {
  const std::string rig = backToBackRig(200, 21).offsetText();
  DualFisheyeRig noWidth = backToBackRig(200, 21);
  // The zero travels inside the offset string, so here the settings keep their defaults and the
  // offset alone must cause the refusal.
  noWidth.frameWidth = 0;
  // The ratio and the angle are held to different rules. A ratio outside 0 to 1 is clamped and
  // accepted, even an infinite one, while an angle that is zero, negative, infinite or too large
  // is refused. NaN is refused for both, as it has no nearest bound to be clamped to.
  const struct {
    const char* what;
    std::function<void(SeamlessBlender&)> set;
    std::string offset;
    int expected;
  } cases[] = {
      {"defaults", [](SeamlessBlender&) {}, rig, 0},
      {"blend angle 6", [](SeamlessBlender& b) { b.setMaxBlendAngle(6.0f); }, rig, 0},
      {"ratio -0.5 is clamped to 0", [](SeamlessBlender& b) { b.setBlendAngleRatio(-0.5f); }, rig, 0},
      {"infinite ratio is clamped to 1", [](SeamlessBlender& b) { b.setBlendAngleRatio(kInf); }, rig, 0},
      {"blend angle NaN", [](SeamlessBlender& b) { b.setMaxBlendAngle(kNaN); }, rig, -10},
      {"blend angle -5", [](SeamlessBlender& b) { b.setMaxBlendAngle(-5.0f); }, rig, -10},
      {"blend angle 0", [](SeamlessBlender& b) { b.setMaxBlendAngle(0.0f); }, rig, -10},
      {"blend angle infinite", [](SeamlessBlender& b) { b.setMaxBlendAngle(kInf); }, rig, -10},
      {"blend angle past a half turn", [](SeamlessBlender& b) { b.setMaxBlendAngle(1e6f); }, rig, -10},
      {"ratio NaN", [](SeamlessBlender& b) { b.setBlendAngleRatio(kNaN); }, rig, -10},
      {"offset of frame width 0", [](SeamlessBlender&) {}, noWidth.offsetText(), -10},
  };
  for (const auto& c : cases) {
    // A new blender per case keeps a refused angle or ratio from carrying over into the next one.
    auto b = configured();
    c.set(*b);
    EXPECT_EQ(b->init(c.offset).code, c.expected) << c.what;
  }
}

// The inputs have plausible types and sizes, so the missing init is the reason to ignore them. The
// setters pass if they return without a crash or an exception; the calculations must also leave
// their outputs empty.
TEST(SeamlessBlenderBadInput, SetUpsBeforeInitAreIgnored) {
  auto b = configured();
  const cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
  b->setTemplateImage(rotation);
  b->setTemplateAlpha(std::vector<cv::Mat>{cv::Mat(200, 400, CV_32FC1, cv::Scalar(0.5f))});
  // Two lenses of 200 rows stacked give the 400 rows; the value 0.5 is a valid coordinate in both
  // channels.
  b->setFisheye2SphereMap(cv::Mat(400, 400, CV_32FC2, cv::Scalar::all(0.5f)));
  b->setFisheye2SphereMapForGlideLock(cv::Mat(400, 400, CV_32FC2, cv::Scalar::all(0.5f)));
  b->setColorGainMap(cv::Mat(400, 400, CV_32FC3, cv::Scalar::all(1.0f)));
  b->setLogoImage(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(1)));
  // The calculations the template blender makes have nothing to make them yet.
  cv::Mat gain;
  b->calcFisheyeLuminaceCompensateAlpha(gain, 400, 200);
  b->calcFisheyeColorAdjustMap(gain, 400, 200);
  EXPECT_TRUE(gain.empty());
  std::vector<cv::Mat> alphas, masks;
  cv::Mat lensMask;
  b->calcFisheyeAlphav(alphas, lensMask, 400, 200);
  b->calcFisheyeMaskv(masks, 400, 200, 0.0f);
  EXPECT_TRUE(alphas.empty() && masks.empty() && lensMask.empty());
  // The ignored calls must leave nothing behind that makes a later init fail on the same object.
  EXPECT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0) << "and init still works";
}

// Here the set-ups come after a successful init, when a template blender exists to receive them. A
// bad one is reported by the next blend, not by the setter, so the blend's result is what gets
// checked.
TEST(SeamlessBlenderBadInput, SetUpsTheTemplateBlenderCannotReadFailTheBlend) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  const cv::Mat frame = testing::renderDualFisheye(testing::texturedEquirect(400, 200, 5), rig, 1);
  // The clone matters: the NaN case writes into the map, and without a copy it would alter the
  // blender's own pixels before the setter is even called. The cast to a reference throws if the
  // implementation is not the BGR one.
  const auto lensMap = [](SeamlessBlender& b) {
    return dynamic_cast<SeamlessBlenderBGR&>(*b.implementation()).fish2SphereMap_.clone();
  };
  const struct {
    const char* what;
    std::function<void(SeamlessBlender&)> set;
    // Only zero or non-zero counts in this test, so -1 stands for any failure code.
    int expected;
  } cases[] = {
      {"nothing", [](SeamlessBlender&) {}, 0},
      {"float identity rotation", [](SeamlessBlender& b) { b.setTemplateImage(cv::Mat::eye(3, 3, CV_32F)); }, 0},
      {"double identity rotation", [](SeamlessBlender& b) { b.setTemplateImage(cv::Mat::eye(3, 3, CV_64F)); }, -1},
      {"2 x 2 rotation", [](SeamlessBlender& b) { b.setTemplateImage(cv::Mat::eye(2, 2, CV_32F)); }, -1},
      {"NaN rotation", [](SeamlessBlender& b) { b.setTemplateImage(cv::Mat(3, 3, CV_32F, cv::Scalar(kNaN))); }, -1},
      {"NaN lens map",
       [&](SeamlessBlender& b) {
         cv::Mat m = lensMap(b);
         // Row 250 is row 50 of the second lens, since the first takes rows 0 to 199. One bad
         // component in one element must be enough to fail the blend.
         m.at<cv::Vec2f>(250, 100)[1] = kNaN;
         b.setFisheye2SphereMap(m);
       },
       -1},
      {"lens map of one lens", [&](SeamlessBlender& b) { b.setFisheye2SphereMap(lensMap(b).rowRange(0, 200)); }, -1},
      {"glide-lock map of one channel",
       [](SeamlessBlender& b) { b.setFisheye2SphereMapForGlideLock(cv::Mat::zeros(400, 400, CV_32FC1)); }, -1},
      {"the lens map again", [&](SeamlessBlender& b) { b.setFisheye2SphereMap(lensMap(b)); }, 0},
  };
  for (const auto& c : cases) {
    auto b = configured();
    ASSERT_EQ(b->init(rig.offsetText()).code, 0) << c.what;
    c.set(*b);
    // The output starts at a known value, which lets the test tell a blend that refused before
    // writing from one that failed halfway.
    const cv::Mat before(200, 400, CV_8UC3, cv::Scalar::all(5));
    cv::Mat out = before.clone();
    EXPECT_EQ(b->blendImage(frame, out, false) == 0, c.expected == 0) << c.what;
    // A largest difference of zero means that no channel of any pixel was written.
    if (c.expected != 0) EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0) << c.what;
  }
}

// Init accepts these settings and returns 0; the refusal comes at blend time. Unlike the test
// above, the exact code -1 is required.
TEST(SeamlessBlenderBadInput, SettingsWithoutATemplateKernelFailTheBlend) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  const cv::Mat frame = testing::renderDualFisheye(testing::texturedEquirect(400, 200, 5), rig, 1);
  const struct {
    const char* what;
    // The blend mode is a constructor argument, which is why this test builds its blenders itself
    // instead of calling configured().
    int blendMode;
    std::function<void(SeamlessBlender&)> set;
    int expected;
  } cases[] = {
      {"defaults", 0, [](SeamlessBlender&) {}, 0},
      {"projection type 2", 0, [](SeamlessBlender& b) { b.setProjectionType(2); }, -1},
      {"blend mode 3", 3, [](SeamlessBlender&) {}, -1},
      {"colour adjustment mode 2", 0,
       [](SeamlessBlender& b) {
         b.setColorAdjust(true);
         b.setColorAdjustType(2);
       },
       -1},
  };
  for (const auto& c : cases) {
    SeamlessBlender b(BGR_CPU, c.blendMode);
    b.setMapSize(400, 200);
    b.setSpeed(0);
    c.set(b);
    ASSERT_EQ(b.init(rig.offsetText()).code, 0) << c.what;
    const cv::Mat before(200, 400, CV_8UC3, cv::Scalar::all(5));
    cv::Mat out = before.clone();
    EXPECT_EQ(b.blendImage(frame, out, false), c.expected) << c.what;
    // Both blend entries must give the same answer. They write to the same image, so the
    // comparison after them covers both at once.
    EXPECT_EQ(b.blendImageWithNotSetImage(frame, out), c.expected) << c.what;
    if (c.expected != 0) EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0) << c.what;
  }
}

// Image entries given nothing to read: a vector of no images, as the Vulkan
// form answers it, is the wrong input (-1), never an exception.
TEST(SeamlessBlenderBadInput, ImageEntriesRefuseAListOfNoImages) {
  auto b = configured();
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  // The calls go to the implementation directly, past the facade. The reference stays usable
  // because b lives until the end of the test.
  SeamlessBlenderBase& impl = *b->implementation();
  const std::vector<cv::Mat> none;
  // This image only fills the side of a pair that is not under test, so that the empty list is
  // what gets refused.
  const cv::Mat frame(200, 400, CV_8UC1, cv::Scalar(90));
  const std::vector<cv::Mat> one{frame};
  const struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"one input, no images", [&] { return impl.setImage(none, false); }},
      {"two inputs, no left image", [&] { return impl.setImage(none, one, true); }},
      {"two inputs, no right image", [&] { return impl.setImage(one, none, true); }},
      {"two inputs, neither", [&] { return impl.setImage(none, none, true); }},
  };
  for (const auto& c : cases) {
    // Starting from 0 makes a call that throws fail the check for -1 as well, since the assignment
    // never happens.
    int result = 0;
    EXPECT_NO_THROW(result = c.call()) << c.what;
    EXPECT_EQ(result, -1) << c.what;
  }
}

TEST(SeamlessBlenderBadInput, NaNTemplateAlphasLeaveTheTemplate) {
  auto b = configured();
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  auto& t = *dynamic_cast<SeamlessBlenderBGR&>(*b.get()->implementation()).templateBlender_;
  // A deep copy is needed: a plain cv::Mat assignment would share pixels with the alpha and follow
  // any change made in place.
  const cv::Mat before = t.getAlpha().clone();
  cv::Mat bad(200, 400, CV_32FC1, cv::Scalar(0.5f));
  // One NaN among values of 0.5 must reject the whole alpha. Had the finite values been taken
  // over, the comparison at the end would show them.
  bad.at<float>(100, 100) = kNaN;
  b->setTemplateAlpha(std::vector<cv::Mat>{bad, bad});
  EXPECT_EQ(cv::norm(t.getAlpha(), before, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace cvn::stitcher

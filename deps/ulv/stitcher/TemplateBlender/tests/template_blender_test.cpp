/*
 * Drives the CPU template blender from offset text to blended pixels and compares single pixels
 * with values worked out by hand. The order under test is map size, then init, then blend: init
 * turns the offset text into the sphere map, the stacked lens maps, the alphas and the lens mask,
 * and the kernels read those. Several tests skip the blend entry points and pass these fields, or
 * maps of their own, straight to a kernel. Frames of one colour make the weights cancel, which
 * leaves rounding, gains and refusals visible. Stitch rotation and AI seam blending are covered
 * too. The exception reporter is static, so a test that sets it must reset it.
 */
#include "TemplateBlender/template_blender.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/BlenderNV12/template_blender_nv12.h"
#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "TemplateBlender/stitch_rotation.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;
using testing::DualFisheyeRig;

// A template of half-degree columns and rows: row 180 is the equator and
// column c lies at longitude 360 - c / 2 degrees.
std::shared_ptr<TemplateBlenderImpl> halfDegreeBlender(int blenderType = BGR_CPU) {
  // The cast pointer shares ownership, so the implementation survives the facade. It is used
  // unchecked, so the type passed in must be one the facade can build. Init is left to the caller,
  // and some tests rely on getting a blender without it.
  TemplateBlender facade(blenderType, 0);
  auto impl = std::dynamic_pointer_cast<TemplateBlenderImpl>(facade.implementation());
  // 361 rows at half a degree include both poles, since 180 / 0.5 + 1 = 361, and put the equator
  // exactly on row 180.
  impl->setMapSize(720, 361);
  return impl;
}

// Longitude 90 gives column 540 and 180 gives 360. Longitude 0 gives 720, one past the last
// column, so callers that use it as an index take the remainder by 720.
int columnAtLongitude(double degrees) { return static_cast<int>(std::lround((360.0 - degrees) * 2)); }

TEST(TemplateBlender, InitNeedsTwoCompleteLenses) {
  auto blender = halfDegreeBlender();
  // This text describes a single lens. The refusal must come before any map is built, which the
  // two empty checks confirm.
  EXPECT_EQ(blender->init("1_1480_1520_1520_0_0_0_3040_3040_21").code, -10);
  EXPECT_TRUE(blender->getSphereMap().empty());
  EXPECT_TRUE(blender->getFisheye2SphereMap().empty());
  EXPECT_EQ(blender->init("not an offset").code, -10);
  // The same blender accepts a good offset after two refusals. Its lens map then holds one block
  // of 361 rows per lens, stacked, so row 361 + r is row r of lens 1.
  EXPECT_EQ(blender->init(backToBackRig(400, 21).offsetText()).code, 0);
  EXPECT_EQ(blender->getFisheye2SphereMap().rows, 2 * 361);
}

TEST(TemplateBlender, SeamTemplateRampsAcrossTheBlendWidth) {
  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(400, 21).offsetText()).code, 0);
  cv::Mat left, right;
  blender->getLeftAlpha(left);
  blender->getRightAlpha(right);
  // Lens 0 looks along +x: its weight falls from 1 at 85 degrees off its
  // axis to 0 at 95.
  const struct {
    double longitude;
    float left;
    // Bit 1 marks lens 0 and bit 2 lens 1, so 3 means that both contribute. At 87.5 degrees the
    // weight is (95 - 87.5) / 10 = 0.75 and both bits are set; at 84 the ramp has not begun and
    // only lens 0 is marked.
    uchar bits;
  } cases[] = {{0, 1.0f, 1},   {84, 1.0f, 1},  {87.5, 0.75f, 3}, {90, 0.5f, 3},  {92.5, 0.25f, 3},
               {96, 0.0f, 2},  {180, 0.0f, 2}, {270, 0.5f, 3},   {276, 1.0f, 1}};
  for (const auto& c : cases) {
    // The cases use longitudes, but weights depend on the angle from lens 0's axis: 270 is 90
    // degrees away on the other side and gives 0.5 again, while 276 is 84 away and gives 1.
    const int col = columnAtLongitude(c.longitude) % 720;
    EXPECT_NEAR(left.at<float>(180, col), c.left, 1e-4) << c.longitude;
    EXPECT_NEAR(right.at<float>(180, col), 1.0f - c.left, 1e-4) << c.longitude;
    EXPECT_EQ(blender->lensMask_.at<uchar>(180, col), c.bits) << c.longitude;
  }
}

TEST(TemplateBlender, SeparateLensImagesGetTheirOwnPositions) {
  auto joined = halfDegreeBlender();
  auto separate = halfDegreeBlender();
  // Must come before init, which writes the choice into the lens map's coordinates.
  separate->setSeparateLensImages(1);
  const std::string offset = backToBackRig(400, 21).offsetText();
  ASSERT_EQ(joined->init(offset).code, 0);
  ASSERT_EQ(separate->init(offset).code, 0);
  // Row 361 + 180 is the equator in lens 1's block and column 360 is longitude 180, the middle of
  // lens 1's view.
  const cv::Vec2f a = joined->getFisheye2SphereMap().at<cv::Vec2f>(361 + 180, 360);
  const cv::Vec2f b = separate->getFisheye2SphereMap().at<cv::Vec2f>(361 + 180, 360);
  EXPECT_NEAR(a[0], 0.75f, 0.01f) << "lens 1's centre in the right half of the frame";
  // A joined frame holds lens 1 in its right half, so u runs from 0.5 to 1. With an image of its
  // own the half is stretched to the full width: 0.75 becomes 2 x (0.75 - 0.5) = 0.5. The vertical
  // coordinate is the same in both layouts.
  EXPECT_NEAR(b[0], 2 * (a[0] - 0.5f), 1e-6f);
  EXPECT_EQ(b[1], a[1]);
}

// Frames of one colour: whatever the weights, the blend is that colour.
TEST(TemplateBlender, UniformLensesBlendToTheirColour) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  struct Case {
    const char* what;
    bool colourAdjust;
    uchar value;
    uchar expected;
  } cases[] = {
      {"truncating kernel keeps an odd value", false, 11, 11},
      {"truncating kernel keeps an even value", false, 10, 10},
      {"colour adjustment mode 0 is the identity (even)", true, 10, 10},
      {"colour adjustment mode 0 rounds an odd value half to even", true, 11, 12},
  };
  for (const Case& c : cases) {
    TemplateBlender blender(BGR_CPU, 0);
    blender.setMapSize(400, 200);
    // Enabled before init, as mode 0 requires. This path adds a half and rounds ties to even, so
    // 10.5 goes back to 10 but 11.5 goes up to 12; the plain kernel truncates and returns both
    // values unchanged.
    blender.setColorAdjustEnable(c.colourAdjust);
    blender.setColorAdjustMode(0);
    ASSERT_EQ(blender.init(rig.offsetText()).code, 0) << c.what;
    const cv::Mat frame(200, 400, CV_8UC3, cv::Scalar::all(c.value));
    cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(77));
    blender.blendImage(frame, out);
    // Columns 0 and 200 look along the two lens axes and 100 and 300 lie on the seams, so
    // single-lens and blended pixels are both sampled. The last point is a corner in the top row.
    for (const cv::Point p : {cv::Point(0, 100), cv::Point(100, 100), cv::Point(200, 60),
                              cv::Point(300, 150), cv::Point(399, 0)}) {
      EXPECT_EQ(out.at<cv::Vec3b>(p), cv::Vec3b::all(c.expected)) << c.what << " at " << p;
    }
  }
}

TEST(TemplateBlender, ColourGainKernelSaturates) {
  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  std::vector<cv::Mat> lenses(2, cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(200)));
  // The three gains reach both limits and the middle: 200 x 1.5 = 300 is cut to 255, 200 x 0.5 =
  // 100 fits, and 200 x -1 is raised to 0.
  const cv::Mat gains(2 * 361, 720, CV_32FC3, cv::Scalar(1.5, 0.5, -1.0));
  cv::Mat out(50, 100, CV_8UC3, cv::Scalar::all(1));
  blender->alphaBlendWithColorGain(lenses, out, blender->fisheye2SphereMap_, blender->alpha_,
                                   blender->lensMask_, gains, blender->sphereMap_, cv::Mat(), 720,
                                   361, 2);
  EXPECT_EQ(out.at<cv::Vec3b>(25, 50), cv::Vec3b(255, 100, 0));
  cv::Mat mlp(50, 100, CV_8UC3, cv::Scalar::all(1));
  // For 200 the formula gives 455 x 1 - 255 = 200, then 455 x 0.75 - 255 = 86.25, which comes out
  // as 87 in line with adding 0.5 before rounding, and last 0 - 255, raised to 0.
  const cv::Mat half(2 * 361, 720, CV_32FC3, cv::Scalar(1.0, 0.75, 0.0));
  blender->alphaBlendWithMLP(lenses, mlp, blender->fisheye2SphereMap_, blender->alpha_,
                             blender->lensMask_, half, blender->sphereMap_, cv::Mat(), 720, 361, 2);
  EXPECT_EQ(mlp.at<cv::Vec3b>(25, 50), cv::Vec3b(200, 87, 0)) << "(p + 255) g - 255, at least 0";
}

TEST(TemplateBlender, LogoKernelWeightsTheSampleBeforeItsGain) {
  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  // Every map element at a pixel centre of the frame, so the sample is exact.
  const cv::Mat map(2 * 361, 720, CV_32FC2, cv::Scalar(0.25, 0.5));
  const struct {
    uchar sample;
    float alpha, gain;
    uchar expected;
  } cases[] = {
      {100, 0.5f, 1.0f, 100},
      {101, 0.5f, 1.0f, 102},  // + 0.5, ties to even
      {200, 0.5f, 1.5f, 255},
      // In single precision (5 x 0.11) x 1.2 / 0.11 lies above 6 and
      // (5 x 1.2) x 0.11 / 0.11 below it.
      {5, 0.11f, 1.2f, 7},
  };
  for (const auto& c : cases) {
    std::vector<cv::Mat> lenses(2, cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(c.sample)));
    // One weight everywhere, in both lens blocks. It does not add up to 1, so the expected values
    // hold only because the kernel divides by the weight it summed: 5 x 0.11 x 1.2 alone would be
    // 0.66.
    const cv::Mat alpha(2 * 361, 720, CV_32FC1, cv::Scalar(c.alpha));
    const cv::Mat gains(2 * 361, 720, CV_32FC3, cv::Scalar::all(c.gain));
    cv::Mat out(361, 720, CV_8UC3, cv::Scalar::all(1));
    blender->alphaBlendLogo(lenses, out, map, alpha, gains, blender->lensMask_, blender->sphereMap_,
                            cv::Mat(), cv::Mat(), cv::Mat(), 720, 361, 2);
    // Lens 0 alone, both lenses on the seam, and lens 1 alone. The last case of the table turns on
    // float order: a result just above 6 plus 0.5 rounds to 7, one just below it to 6, so
    // regrouping the products in the kernel would fail here.
    for (const int col : {0, columnAtLongitude(90), columnAtLongitude(180)}) {
      EXPECT_EQ(out.at<cv::Vec3b>(180, col), cv::Vec3b::all(c.expected))
          << int(c.sample) << " x " << c.alpha << " x " << c.gain << " at column " << col;
    }
  }
}

TEST(TemplateBlender, BadInputIsRefusedAndLeavesTheOutput) {
  auto blender = halfDegreeBlender();
  auto notInitialised = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  const cv::Mat frame(200, 400, CV_8UC3, cv::Scalar::all(90));
  const struct {
    const char* what;
    cv::Mat frame;
    cv::Mat out;
    bool initialised;
  } cases[] = {
      {"16-bit frame into an 8-bit output", cv::Mat(200, 400, CV_16UC3, cv::Scalar::all(9000)),
       cv::Mat(40, 80, CV_8UC3, cv::Scalar::all(5)), true},
      {"grey frame into a colour output", cv::Mat(200, 400, CV_8UC1, cv::Scalar(90)),
       cv::Mat(40, 80, CV_8UC3, cv::Scalar::all(5)), true},
      {"four-channel frame and output: no kernel", cv::Mat(200, 400, CV_8UC4, cv::Scalar::all(90)),
       cv::Mat(40, 80, CV_8UC4, cv::Scalar::all(5)), true},
      {"float frame and output: no kernel", cv::Mat(200, 400, CV_32FC1, cv::Scalar(0.5f)),
       cv::Mat(40, 80, CV_32FC1, cv::Scalar(5.0f)), true},
      {"empty frame", cv::Mat(), cv::Mat(40, 80, CV_8UC3, cv::Scalar::all(5)), true},
      {"output of one row", frame, cv::Mat(1, 80, CV_8UC3, cv::Scalar::all(5)), true},
      {"not initialised", frame, cv::Mat(40, 80, CV_8UC3, cv::Scalar::all(5)), false},
  };
  for (const auto& c : cases) {
    // The initialised blender is shared by the cases, so a refused call must not leave it in a
    // state that affects the next.
    auto& b = c.initialised ? *blender : *notInitialised;
    // The copy gives the blender its own pixels. Without it, out and c.out would share a buffer
    // and the comparison at the end of the loop could not fail.
    cv::Mat out = c.out.clone();
    EXPECT_EQ(b.blendImage(c.frame, out), -1) << c.what;
    EXPECT_EQ(b.blendImage(c.frame, c.frame, out), -1) << c.what;
    EXPECT_EQ(b.blend(c.frame, out, 0), -1) << c.what;
    EXPECT_EQ(cv::norm(out, c.out, cv::NORM_INF), 0.0) << c.what << ": the output is untouched";
  }
  // The blender writes into the caller's matrix, whose size and type choose the scale and the
  // kernel. An empty output therefore is refused and not allocated.
  cv::Mat none;
  EXPECT_EQ(blender->blendImage(frame, none), -1) << "no output";
  EXPECT_TRUE(none.empty());
  // A vector of integers converts to OpenCV's generic input argument but holds no images, so it
  // compiles and has to be caught at run time.
  const std::vector<int> notImages = {1, 2, 3};
  cv::Mat out(40, 80, CV_8UC3, cv::Scalar::all(5));
  EXPECT_EQ(blender->blend(notImages, out, 0), -1);
  EXPECT_EQ(blender->blendImage(notImages, notImages, out), -1);
  EXPECT_EQ(blender->blendImage(notImages, out), -1);
  // One input plane against two outputs: the counts must agree before a plane is blended.
  std::vector<cv::Mat> planes = {frame}, outs = {out.clone(), out.clone()};
  EXPECT_EQ(blender->blendImage(planes, planes, outs), -1) << "a plane without its output";
  // After all the refusals the same blender still works, so the failures below come from cancel
  // and from nothing earlier.
  EXPECT_EQ(blender->blendImage(frame, out), 0);
  EXPECT_EQ(out.at<cv::Vec3b>(20, 40), cv::Vec3b(90, 90, 90));
  // Cancel outlasts the call: the one-input, two-input and plane overloads are all refused
  // afterwards, and each must leave its output at 5.
  blender->cancel();
  out.setTo(cv::Scalar::all(5));
  EXPECT_EQ(blender->blendImage(frame, out), -1);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
  EXPECT_EQ(blender->blendImage(frame, frame, out), -1) << "two inputs after cancel";
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
  std::vector<cv::Mat> lens0 = {frame}, lens1 = {frame}, planeOuts = {out.clone()};
  EXPECT_EQ(blender->blendImage(lens0, lens1, planeOuts), -1) << "planes after cancel";
  EXPECT_EQ(cv::countNonZero(planeOuts[0].reshape(1) != 5), 0);
}

TEST(TemplateBlender, AnInitExceptionReachesTheReporter) {
  // Init calls this virtual hook after it has built the sphere map, so the override fails init
  // half-way through.
  struct Throwing : TemplateBlenderBGR {
    void initColorAdjustment() override { throw std::runtime_error("colour set-up failed"); }
  };
  std::vector<std::string> reports;
  // The reporter belongs to the class and not to one blender. The lambda holds a reference to the
  // local vector, so it has to be removed before the test ends; resetting it right after init also
  // sets up the silent case below.
  TemplateBlenderImpl::setExceptionReporter([&](const std::string& text) { reports.push_back(text); });
  Throwing b;
  b.setMapSize(80, 40);
  const std::string offset = backToBackRig(200, 21).offsetText();
  const ulv::aError status = b.init(offset);
  TemplateBlenderImpl::setExceptionReporter(nullptr);
  // An exception is turned into status -4, apart from the -10 given for offset text that init
  // refuses.
  EXPECT_EQ(status.code, -4);
  EXPECT_EQ(status.module, "ulv");
  ASSERT_EQ(reports.size(), 1u);
  // The text joins the exception message and the offset without a separator. The sphere map's 80 x
  // 40 in it shows how far init had got when the hook threw.
  EXPECT_EQ(reports[0], "exceptionMsg: colour set-up failedoffsetStr: " + offset +
                            "\nmapWidth: 80 mapHeight: 40 sphereMap.cols: 80 sphereMap.rows: 40\n");
  EXPECT_FALSE(b.getSphereMap().empty()) << "what was built before stays";
  Throwing quiet;
  EXPECT_EQ(quiet.init(offset).code, -4) << "without a reporter only the status";
  EXPECT_EQ(reports.size(), 1u);
}

TEST(TemplateBlender, LensTypeRulesAndTheAngleMapSampler) {
  const struct {
    int lensType;
    bool disabled;
    bool rules;
    float minHalfWidth;
  } cases[] = {{51, false, false, 2.0f}, {21, false, false, 2.0f}, {27, false, true, 2.0f},
               {62, false, true, 0.0f},  {16, false, true, 0.0f},  {62, true, false, 2.0f}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    // The lens type reaches the blender inside the offset text. The disable flag is set
    // afterwards, and type 62 must then show the ordinary 2.0 instead of its 0, so the width has
    // to follow the later call.
    b.setOffset(backToBackRig(200, c.lensType).offsetText());
    b.setDisableLensTypeRules(c.disabled);
    EXPECT_EQ(b.hasLensTypeRules(), c.rules) << c.lensType;
    EXPECT_FLOAT_EQ(b.minHalfBlendWidth_, c.minHalfWidth) << c.lensType;
  }
  TemplateBlenderBGR b;
  // Starts at 7 so that the zeros returned without an angle map are seen to be written.
  cv::Vec2f out(7.0f, 7.0f);
  EXPECT_EQ(b.sampleAngleMap(out, 1.0f, 1.0f), cv::Vec2f(0.0f, 0.0f)) << "no angle map";
  // Two rows of four columns; channel 1 climbs to a full turn at the last column.
  b.angleMap_ = cv::Mat(2, 4, CV_32FC2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) b.angleMap_.at<cv::Vec2f>(y, x) = cv::Vec2f(10.0f * x + y, 1.5f * x + 1.0f);
  }
  // Bilinear between columns 1 and 2 and rows 0 and 1: channel 0 is 10 x 1.5 + 0.5 = 15.5 and
  // channel 1 is 1.5 x 1.5 + 1 = 3.25.
  const cv::Vec2f inside = b.sampleAngleMap(out, 1.5f, 0.5f);
  EXPECT_NEAR(inside[0], 15.5f, 1e-5);
  EXPECT_NEAR(inside[1], 3.25f, 1e-5);
  // Half-way past the last column: column 3 and column 0 a turn back.
  const cv::Vec2f past = b.sampleAngleMap(out, 3.5f, 0.0f);
  EXPECT_NEAR(past[0], (30.0f + 0.0f) / 2, 1e-5);
  // Channel 1 is an angle, so averaging 5.5 with column 0's 1.0 as it stands would give 3.25, far
  // from both directions. Taking a full turn off the 1.0 gives about -5.28 and a mean near 0.11.
  EXPECT_NEAR(past[1], (5.5f + 1.0f - 6.2831855f) / 2, 1e-5);
  // The sampler returns a reference to the argument it filled, which callers can use in an
  // expression.
  EXPECT_EQ(&b.sampleAngleMap(out, 0.0f, 0.0f), &out);
}

TEST(TemplateBlender, StereoKernelStacksEachLensUnblended) {
  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  // Lens 0's circle (the left half) reads 101, lens 1's 50.
  cv::Mat frame(200, 400, CV_8UC3, cv::Scalar::all(50));
  frame.colRange(0, 200).setTo(cv::Scalar::all(101));
  // Both entries are the whole joined frame: the map was built for joined lenses, so its
  // coordinates already lead lens 1 to the right half.
  std::vector<cv::Mat> images = {frame, frame};
  const int equator = 180, lens0Only = columnAtLongitude(0) % 720, lens1Only = columnAtLongitude(180);
  for (const int layout : {0, 4}) {
    cv::Mat out(2 * 361, 720, CV_8UC3, cv::Scalar::all(7));
    EXPECT_EQ(blender->alphaBlend3d(images, out, blender->fisheye2SphereMap_, blender->alpha_,
                                    blender->lensMask_, blender->sphereMap_, cv::Mat(), 720, 361, 2, layout),
              0);
    // The output holds two full panoramas, one above the other. Layout 0 puts lens 0 on top and
    // layout 4 puts it below, so the row offsets swap.
    const int lens0Rows = layout == 4 ? 361 : 0, lens1Rows = layout == 4 ? 0 : 361;
    // Rounded as the stereo kernels round: 101 becomes 102, 50 stays.
    EXPECT_EQ(out.at<cv::Vec3b>(lens0Rows + equator, lens0Only), cv::Vec3b(102, 102, 102)) << layout;
    EXPECT_EQ(out.at<cv::Vec3b>(lens1Rows + equator, lens1Only), cv::Vec3b(50, 50, 50)) << layout;
    // Where a lens's alpha is 0 its half keeps what was there.
    EXPECT_EQ(out.at<cv::Vec3b>(lens0Rows + equator, lens1Only), cv::Vec3b(7, 7, 7)) << layout;
    EXPECT_EQ(out.at<cv::Vec3b>(lens1Rows + equator, lens0Only), cv::Vec3b(7, 7, 7)) << layout;
  }
  // A 16-bit output does not match the 8-bit images, so the kernel refuses and leaves the 7s in
  // place.
  cv::Mat wide(2 * 361, 720, CV_16UC3, cv::Scalar::all(7));
  EXPECT_EQ(blender->alphaBlend3d(images, wide, blender->fisheye2SphereMap_, blender->alpha_, blender->lensMask_,
                                  blender->sphereMap_, cv::Mat(), 720, 361, 2, 0),
            -1);
  EXPECT_EQ(cv::countNonZero(wide.reshape(1) != 7), 0);
}

TEST(TemplateBlender, MapUtilities) {
  const struct {
    int type;
    float a, b, c;
    bool needed;
  } rotations[] = {{33, 0, 0, 0, false}, {33, 90, 0, 0, false}, {33, 180, 0, 0, false}, {33, 45, 0, 0, true},
                   {86, 0, 1, 0, true},  {21, 45, 0, 0, false}, {51, 0, 0, 2, true}};
  // For type 33 the quarter and half turn count as no rotation while 45 degrees does not. The same
  // 45 degrees is ignored for type 21, so the answer depends on the lens type as well as on the
  // angles.
  for (const auto& r : rotations) {
    EXPECT_EQ(isStitchRotationNeeded(r.type, r.a, r.b, r.c), r.needed) << r.type << " " << r.a << " " << r.b;
  }
  EXPECT_FLOAT_EQ(easeCurve(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(easeCurve(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(easeCurve(1.0f), 1.0f);
  // The curve is 0.5 (2t)^1.2 up to the middle and its mirror image above: about 0.218 at a
  // quarter and 0.782 at three quarters, which add up to 1.
  EXPECT_NEAR(easeCurve(0.25f), 0.5 * std::pow(0.5, 1.2), 1e-6);
  EXPECT_NEAR(easeCurve(0.75f), 1.0 - 0.5 * std::pow(0.5, 1.2), 1e-6);
  cv::Mat map(2, 3, CV_32FC2, cv::Scalar(0.3, 0.2));
  // Replaces v by 1 - v, so 0.2 becomes 0.8, and leaves u at 0.3.
  flipMapV(map);
  EXPECT_EQ(map.at<cv::Vec2f>(1, 2), cv::Vec2f(0.3f, 0.8f));

  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  // The mirror stays inside the lens's half of a joined frame: u = 0.3 is reflected about 0.25 and
  // becomes 0.2, where a mirror of the whole frame would give 0.7 and land in the other lens.
  blender->mirrorFisheyeMapU(map);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(0, 0)[0], 0.2f);
  // The lens bits: lens 0 alone at longitude 0, both on the seam at 90; the
  // last column wraps to the first.
  const int equator = 180;
  EXPECT_EQ(blender->lensMaskBitsAt(static_cast<float>(columnAtLongitude(0) % 720), equator), 1);
  EXPECT_EQ(blender->lensMaskBitsAt(static_cast<float>(columnAtLongitude(90)), equator), 3);
  EXPECT_EQ(blender->lensMaskBitsAt(720.0f, equator), blender->lensMaskBitsAt(0.0f, equator));
  // The stereo half's weights around -x (longitude 180).
  blender->buildPanoWeightMap();
  const cv::Mat& w = blender->panoWeightMap_;
  EXPECT_FLOAT_EQ(w.at<float>(equator, columnAtLongitude(180)), 1.0f);
  EXPECT_FLOAT_EQ(w.at<float>(equator, columnAtLongitude(180 + 72)), 1.0f);
  EXPECT_NEAR(w.at<float>(equator, columnAtLongitude(180 + 81)), 0.5f, 1e-3);
  EXPECT_NEAR(w.at<float>(equator, columnAtLongitude(180 - 90)), 0.0f, 1e-3);
  EXPECT_EQ(w.at<float>(equator, 100), 0.0f) << "outside the central half of the columns";
  // The flag is set directly on the field, so the factor that depends on it has to be recomputed
  // by hand.
  blender->bulletTime_ = true;
  blender->updateNadirWidthFactor();
  EXPECT_EQ(blender->nadirWidthFactor_, 0.0f);
  // Both lenses' images on the sphere at the template's size.
  std::vector<cv::Mat> images = {cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(90)),
                                 cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(90))};
  // Left empty on purpose: this method sizes its outputs to the template, while the blend calls
  // refuse an empty output.
  cv::Mat out0, out1;
  blender->remapLensImagesToSphere(images, out0, out1);
  ASSERT_EQ(out0.size(), cv::Size(720, 361));
  ASSERT_EQ(out1.size(), cv::Size(720, 361));
  EXPECT_EQ(out0.at<cv::Vec3b>(equator, columnAtLongitude(0) % 720), cv::Vec3b(90, 90, 90));
  EXPECT_EQ(out1.at<cv::Vec3b>(equator, columnAtLongitude(180)), cv::Vec3b(90, 90, 90));
}

TEST(TemplateBlender, Nv12PlanesBlendPlaneByPlane) {
  TemplateBlender blender(NV12_CPU, 0);
  blender.setMapSize(400, 200);
  ASSERT_EQ(blender.init(backToBackRig(200, 21).offsetText()).code, 0);
  // The brightness plane has the full size; the colour plane has half the size each way and two
  // interleaved channels. The values 60 and 200 differ so that swapped channels would show.
  std::vector<cv::Mat> frame = {cv::Mat(200, 400, CV_8UC1, cv::Scalar(100)),
                                cv::Mat(100, 200, CV_8UC2, cv::Scalar(60, 200))};
  std::vector<cv::Mat> out = {cv::Mat(200, 400, CV_8UC1, cv::Scalar(0)),
                              cv::Mat(100, 200, CV_8UC2, cv::Scalar(0, 0))};
  EXPECT_EQ(blender.blendImage(frame, frame, out), 0);
  EXPECT_EQ(out[0].at<uchar>(100, 100), 100);
  EXPECT_EQ(out[0].at<uchar>(100, 200), 100);
  // Colour pixel (50, 50) covers the same direction as brightness pixel (100, 100), on a seam, and
  // column 100 matches column 200, in the middle of lens 1's view.
  EXPECT_EQ(out[1].at<cv::Vec2b>(50, 50), cv::Vec2b(60, 200));
  EXPECT_EQ(out[1].at<cv::Vec2b>(50, 100), cv::Vec2b(60, 200));
}

TEST(TemplateBlender, FacadeMakesTheCpuBlenderTypes) {
  const struct {
    int type;
    bool made;
  } cases[] = {{BGR_CPU, true}, {NV12_CPU, true}, {YUV420P_CPU, true}, {2, false}, {3, false},
               {6, false}, {7, false}, {8, false}, {11, false}, {12, false}, {14, false},
               {18, false}};
  for (const auto& c : cases) {
    TemplateBlender facade(c.type, 0);
    EXPECT_EQ(facade.hasImplementation(), c.made) << c.type;
    if (!c.made) {
      // Without an implementation the facade still answers calls, with -10 from init and -1 from a
      // blend, so a caller may skip hasImplementation and check the status.
      EXPECT_EQ(facade.init(backToBackRig(200, 21).offsetText()).code, -10);
      cv::Mat out(2, 2, CV_8UC3);
      EXPECT_EQ(facade.blendImage(out, out), -1);
    }
  }
  // The second constructor argument arrives unchanged as the blend type, even though 9 has not
  // been matched with a kernel yet.
  TemplateBlender nv12(NV12_CPU, 9);
  auto impl = nv12.implementation();
  ASSERT_NE(std::dynamic_pointer_cast<TemplateBlenderNV12>(impl), nullptr);
  EXPECT_EQ(impl->blendType_, 9);
  EXPECT_EQ(impl->blenderType_, NV12_CPU);
}

TEST(TemplateBlender, FieldOfViewFromTheLowByteOfTheLensType) {
  TemplateBlenderBGR blender;
  DualFisheyeRig rig = backToBackRig(200, 21);
  // Setting the offset alone fills in the lens data; no map size and no init are needed. A field
  // of view of 190 degrees reaches 95 degrees off each axis, which is where the seam ramp in the
  // earlier test ends.
  blender.setOffset(rig.offsetText());
  ASSERT_EQ(blender.fovs_.size(), 2u);
  EXPECT_FLOAT_EQ(blender.fovs_[0], 190.0f);
  EXPECT_EQ(blender.lensCount_, 2);
  EXPECT_EQ(blender.offsetVersion_, 0);
}

TEST(TemplateBlender, LogosBecomeTheFormatsPlanes) {
  TemplateBlenderBGR bgr;
  // The fourth channel is 0, so the two blenders can be compared on how they treat it: the BGR one
  // splits it off as the logo's alpha.
  cv::Mat bgra(8, 16, CV_8UC4, cv::Scalar(10, 20, 30, 0));
  bgr.setLogoImage(bgra);
  ASSERT_EQ(bgr.logoImages_.size(), 1u);
  EXPECT_EQ(bgr.logoImages_[0].type(), CV_8UC3);
  EXPECT_EQ(cv::countNonZero(bgr.logoAlphas_[0]), 0) << "the fourth channel is the alpha";
  bgr.setLogoImage(cv::Mat(8, 16, CV_8UC2));
  EXPECT_EQ(bgr.logoImages_.size(), 1u) << "a two-channel logo keeps the earlier one";
  TemplateBlenderNV12 nv12;
  nv12.setLogoImage(bgra);
  ASSERT_EQ(nv12.logoImages_.size(), 2u);
  EXPECT_EQ(nv12.logoImages_[1].type(), CV_8UC2);
  // The colour plane of the logo keeps the logo's full size instead of the half size NV12 uses for
  // frames. Its alpha is 255 throughout, although the same picture gave the BGR blender an alpha
  // of 0.
  EXPECT_EQ(nv12.logoImages_[1].size(), bgra.size());
  EXPECT_EQ(cv::countNonZero(nv12.logoAlphas_[1] != 255), 0);
}

TEST(TemplateBlender, TransparentLogoLeavesTheBlend) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  const cv::Mat frame(200, 400, CV_8UC3, cv::Scalar::all(40));
  cv::Mat plain(200, 400, CV_8UC3), logoed(200, 400, CV_8UC3);
  for (cv::Mat* out : {&plain, &logoed}) {
    TemplateBlender blender(BGR_CPU, 0);
    blender.setMapSize(400, 200);
    // Enabled in both runs, so the logo is the only difference between the two outputs.
    blender.setColorAdjustEnable(true);
    // A strongly blue strip with alpha 0, as wide as the frame. If its alpha were ignored, or its
    // colour mixed in at all, the comparison with the plain blend would find differing values.
    if (out == &logoed) blender.setLogoImage(cv::Mat(20, 400, CV_8UC4, cv::Scalar(255, 0, 0, 0)));
    ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
    blender.blendImage(frame, *out);
  }
  EXPECT_EQ(cv::countNonZero(plain.reshape(1) != logoed.reshape(1)), 0);
}

TEST(StitchRotation, PlainOffsetsNeedNone) {
  const std::string plain = backToBackRig(200, 21).offsetText();
  cv::Mat rotation;
  calcStitchRotationFromOffset(plain, rotation);
  // Empty means that no rotation is needed, and the blender's setRotation accepts an empty matrix
  // in just that sense.
  EXPECT_TRUE(rotation.empty());
}

TEST(StitchRotation, TiltedRigTurnsTheSeamOntoTheLensAxes) {
  DualFisheyeRig rig = backToBackRig(200, 33);
  // Both lenses get the same 4 degree tilt, so the rig as a whole leans and one rotation can level
  // it.
  rig.lenses[0].rotY = 4.0f;
  rig.lenses[1].rotY = 4.0f;
  cv::Mat rotation;
  calcStitchRotation(rig.offsetText(), rotation);
  ASSERT_EQ(rotation.type(), CV_32F);
  // A matrix times its transpose is the identity only if its rows are perpendicular unit vectors,
  // so this rules out any scaling or shear.
  EXPECT_LT(cv::norm(rotation * rotation.t(), cv::Mat::eye(3, 3, CV_32F)), 1e-5);
  // Lens 0's axis in the stitch frame lies in the equator plane.
  const cv::Matx33f r0 = lensRotation(rig.lenses[0].rotX, 4.0f, 0.0f, true);
  // A lens looks along its own z axis; the transposed rotation carries that direction back into
  // the rig's frame, where the stitch rotation applies.
  const cv::Vec3f axis = r0.t() * cv::Vec3f(0, 0, 1);
  const cv::Mat turned = rotation * cv::Mat(axis);
  EXPECT_NEAR(turned.at<float>(2), 0.0f, 1e-5f);
  cv::Mat fromFacade;
  calcStitchRotationFromOffset(rig.offsetText(), fromFacade);
  // For a rig that needs a rotation, the call that first decides whether one is needed must return
  // the very same matrix, not a nearby one.
  EXPECT_EQ(cv::norm(fromFacade, rotation), 0.0);
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

TEST(AiMaskBlend, SeamZoneFromTheAiImageElsewhereOneLens) {
  auto blender = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  cv::Mat frame(200, 400, CV_8UC3);
  frame.colRange(0, 200).setTo(cv::Scalar::all(40));
  frame.colRange(200, 400).setTo(cv::Scalar::all(200));
  // The zone: the columns around longitude 90; the AI image is one colour.
  cv::Mat lookup(361, 720, CV_32FC2, cv::Scalar(5, 5));
  cv::Mat zone = cv::Mat::zeros(361, 720, CV_8UC1);
  // Columns run against longitude, so 95 degrees comes first: the range is 530 to 549, with the
  // end, 550, left out. Swapping the two would give an invalid range.
  zone.colRange(columnAtLongitude(95), columnAtLongitude(85)).setTo(255);
  const cv::Mat ai(20, 20, CV_8UC3, cv::Scalar(1, 2, 3));
  // The look-up map and the zone mask have the template's size and must both be in place before
  // blendImageAI.
  blender->setAiLookupMap(lookup);
  blender->setAiZoneMask(zone);
  cv::Mat out(361, 720, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(blender->blendImageAI(frame, frame, ai, out), 0);
  // On the seam the lenses would mix 40 and 200; the exact AI colour shows that the zone replaces
  // that blend. Column 536, at 92 degrees, is checked further down for the same reason.
  EXPECT_EQ(out.at<cv::Vec3b>(180, columnAtLongitude(90)), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(out.at<cv::Vec3b>(180, 0), cv::Vec3b::all(40)) << "lens 0 alone";
  EXPECT_EQ(out.at<cv::Vec3b>(180, 360), cv::Vec3b::all(200)) << "lens 1 alone";
  EXPECT_EQ(out.at<cv::Vec3b>(180, columnAtLongitude(92)), cv::Vec3b(1, 2, 3));
  const std::vector<int> notImages = {1};
  EXPECT_EQ(blender->blendImageAI(notImages, notImages, ai, out), -1);
}

TEST(AiMaskBlend, InputsItCannotReadFailAndWriteNothing) {
  auto blender = halfDegreeBlender();
  auto notInitialised = halfDegreeBlender();
  ASSERT_EQ(blender->init(backToBackRig(200, 21).offsetText()).code, 0);
  const cv::Mat frame(200, 400, CV_8UC3, cv::Scalar::all(40));
  const cv::Mat ai(20, 20, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat zone = cv::Mat::zeros(361, 720, CV_8UC1);
  zone.colRange(100, 200).setTo(255);
  // Both blenders get the same map and mask, so the uninitialised one can fail only because init
  // was not run.
  for (auto* b : {blender.get(), notInitialised.get()}) {
    b->setAiLookupMap(cv::Mat(361, 720, CV_32FC2, cv::Scalar(5, 5)));
    b->setAiZoneMask(zone);
  }
  const struct {
    const char* what;
    bool initialised;
    cv::Mat lens, ai, out;
  } cases[] = {
      {"not initialised", false, frame, ai, cv::Mat(361, 720, CV_8UC3, cv::Scalar::all(9))},
      {"grey output", true, frame, ai, cv::Mat(361, 720, CV_8UC1, cv::Scalar(9))},
      {"output of one row", true, frame, ai, cv::Mat(1, 720, CV_8UC3, cv::Scalar::all(9))},
      {"grey lens images", true, cv::Mat(200, 400, CV_8UC1, cv::Scalar(40)), ai,
       cv::Mat(361, 720, CV_8UC3, cv::Scalar::all(9))},
      {"empty lens images", true, cv::Mat(), ai, cv::Mat(361, 720, CV_8UC3, cv::Scalar::all(9))},
      {"grey AI image", true, frame, cv::Mat(20, 20, CV_8UC1, cv::Scalar(1)),
       cv::Mat(361, 720, CV_8UC3, cv::Scalar::all(9))},
  };
  for (const auto& c : cases) {
    auto& b = c.initialised ? *blender : *notInitialised;
    // As each case keeps its own reference copy, the output is cloned before the call and compared
    // with the original after it.
    cv::Mat out = c.out.clone();
    EXPECT_EQ(b.blendImageAI(c.lens, c.lens, c.ai, out), -1) << c.what;
    EXPECT_EQ(cv::norm(out, c.out, cv::NORM_INF), 0.0) << c.what << ": the output is untouched";
  }
  cv::Mat none;
  EXPECT_EQ(blender->blendImageAI(frame, frame, ai, none), -1) << "no output";
  // One plane per lens but no output at all; the same lists succeed below once an output is
  // supplied.
  std::vector<cv::Mat> lenses = {frame}, outs;
  EXPECT_EQ(blender->blendImageAI(lenses, lenses, ai, outs), -1) << "a plane without its output";
  outs = {cv::Mat(361, 720, CV_8UC3, cv::Scalar::all(9))};
  EXPECT_EQ(blender->blendImageAI(lenses, lenses, ai, outs), 0);
  // Column 150 lies inside the zone of columns 100 to 199 and shows the AI colour; column 0 lies
  // outside it and shows the frame's 40.
  EXPECT_EQ(outs[0].at<cv::Vec3b>(180, 150), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(outs[0].at<cv::Vec3b>(180, 0), cv::Vec3b::all(40));
}

}  // namespace
}  // namespace cvn::stitcher

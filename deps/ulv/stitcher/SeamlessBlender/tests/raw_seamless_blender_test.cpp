// The raw seamless blender (blender type 13): a mosaicked dual-fisheye pair
// of a scene with a near object on the seam, against the same pair developed
// first and stitched by the CPU seamless blender, and against the scene.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/BlenderRaw/seamless_blender_raw.h"
#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderRaw/template_blender_raw.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"
#include "isp/common/raw_type.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

constexpr float kWhite = 4095.0f, kBlack = 64.0f;
constexpr int kWidth = 1600, kHeight = 800;
constexpr double kParallax = 0.8;  // degrees between the two lenses' views of the object
const cv::Rect kObject(3 * kWidth / 4 - 50, kHeight / 2 - 100, 100, 200);

// The stacked raw frame (upper lens over lower lens) of a 16-bit R, G, B
// side-by-side frame, behind an RGGB filter, with a black level.
cv::Mat RawOf(const cv::Mat& rgb) {
  const int s = rgb.cols / 2;
  cv::Mat stacked;
  cv::vconcat(rgb.colRange(0, s), rgb.colRange(s, 2 * s), stacked);
  const uint32_t filters = ulv::isp::FilterCodeFromRawType(ulv::isp::RAW_RGGB);
  cv::Mat raw(stacked.rows, stacked.cols, CV_16UC1);
  for (int y = 0; y < raw.rows; ++y)
    for (int x = 0; x < raw.cols; ++x) {
      const float v = stacked.at<cv::Vec3w>(y, x)[ulv::isp::ColorAt(filters, y, x)];
      raw.at<uint16_t>(y, x) = static_cast<uint16_t>(std::lround(v * (kWhite - kBlack) / kWhite + kBlack));
    }
  return raw;
}

ulv::DngImageParams Params() {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_RGGB;
  for (float& b : p.black_level) b = kBlack;
  p.white_level = kWhite;
  return p;
}

struct Scene {
  DualFisheyeRig rig = backToBackRig(kHeight, 21);
  cv::Mat truth;  // 8-bit BGR, the centre view
  cv::Mat raw;
};

const Scene& scene() {
  static const Scene s = [] {
    Scene sc;
    const cv::Mat background = texturedEquirect(kWidth, kHeight, 3);
    const cv::Mat object = texturedEquirect(kWidth, kHeight, 17);
    sc.truth = sceneWithObject(background, object, kObject, 0.0);
    cv::Mat frame = renderParallaxPair(background, object, kObject, kParallax, sc.rig, 2), rgb;
    cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
    frame.convertTo(rgb, CV_16UC3, kWhite / 255.0);
    sc.raw = RawOf(rgb);
    return sc;
  }();
  return s;
}

std::unique_ptr<SeamlessBlender> blender(int type, int seamMode) {
  auto b = std::make_unique<SeamlessBlender>(type, 0);
  b->setMapSize(kWidth, kHeight);
  b->setOptFlowType(seamMode);
  if (type == RAW_CPU) b->setDngImageParams(Params());
  EXPECT_EQ(b->init(scene().rig.offsetText()).code, 0);
  if (seamMode == 4) EXPECT_EQ(b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  return b;
}

cv::Mat bgr8(const cv::Mat& rgb16) {
  cv::Mat out;
  rgb16.convertTo(out, CV_8UC3, 255.0 / kWhite);
  cv::cvtColor(out, out, cv::COLOR_RGB2BGR);
  return out;
}

TEST(RawSeamlessBlender, StitchesAMosaicLikeItsDevelopedPair) {
  auto raw = blender(RAW_CPU, 4);
  ASSERT_NE(std::dynamic_pointer_cast<SeamlessBlenderRaw>(raw->implementation()), nullptr);
  cv::Mat out(kHeight, kWidth, CV_16UC3, cv::Scalar::all(0));
  ASSERT_EQ(raw->blendImage(scene().raw, out, false), 0);

  // The same mosaic developed first; the CPU seamless blender measures the
  // seam on its plain 8-bit grey copy and blends the 16-bit frame.
  TemplateBlenderRaw front;
  front.setRawParams(Params());
  cv::Mat developed;
  ASSERT_EQ(front.rawPreprocess(scene().raw, developed), 0);
  auto reference = blender(BGR_CPU, 4);
  cv::Mat grey;
  developed.convertTo(grey, CV_8UC3, 255.0 / kWhite);
  cv::cvtColor(grey, grey, cv::COLOR_BGR2GRAY);
  ASSERT_EQ(reference->setImage(grey, false), 0);
  cv::Mat expected(kHeight, kWidth, CV_16UC3, cv::Scalar::all(0));
  ASSERT_EQ(reference->blendImageWithNotSetImage(developed, expected), 0);

  const double psnr = maskedPsnr(bgr8(out), bgr8(expected), cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(255)));
  cv::Mat rawFlow0, rawFlow1, refFlow0, refFlow1;
  raw->getFlow(rawFlow0, rawFlow1);
  reference->getFlow(refFlow0, refFlow1);
  const auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(raw->implementation());
  const cv::Vec2f p = impl->line2SphereMap_.at<cv::Vec2f>(kHeight / 2, 3 * kWidth / 4);
  const cv::Point at(cvRound(p[0]), cvRound(p[1]));
  const double expectedFlow = kParallax / (400.0 / 3239.0);
  std::printf("raw seamless against developed-then-seamless: %.2f dB; belt flow at the object %.3f px raw, "
              "%.3f px developed, parallax %.3f px\n",
              psnr, rawFlow0.at<cv::Vec2f>(at)[0], refFlow0.at<cv::Vec2f>(at)[0], expectedFlow);
  EXPECT_GE(psnr, 40.0);
  EXPECT_NEAR(std::fabs(rawFlow0.at<cv::Vec2f>(at)[0]), expectedFlow, 0.5);
  EXPECT_NEAR(rawFlow0.at<cv::Vec2f>(at)[0], refFlow0.at<cv::Vec2f>(at)[0], 0.25);
}

TEST(RawSeamlessBlender, SeamBandCloserToTheSceneThanTheRawTemplateStitch) {
  cv::Mat dynamic(kHeight, kWidth, CV_16UC3, cv::Scalar::all(0)), fixed = dynamic.clone();
  ASSERT_EQ(blender(RAW_CPU, 4)->blendFrame(scene().raw, dynamic), 0);
  TemplateBlender raw(RAW_CPU, 0);
  raw.setMapSize(kWidth, kHeight);
  ASSERT_EQ(raw.init(scene().rig.offsetText()).code, 0);
  raw.setRawParams(Params());
  ASSERT_EQ(raw.blendImage(scene().raw, fixed), 0);
  cv::Mat band = seamBandMask(kWidth, kHeight, 6.0) & latitudeMask(kWidth, kHeight, 20.0);
  band.colRange(0, kWidth / 2).setTo(0);  // the seam that crosses the object
  const double dynamicPsnr = maskedPsnr(bgr8(dynamic), scene().truth, band);
  const double templatePsnr = maskedPsnr(bgr8(fixed), scene().truth, band);
  std::printf("raw, seam band at the near object: seamless %.2f dB, template %.2f dB\n", dynamicPsnr, templatePsnr);
  EXPECT_GT(dynamicPsnr, templatePsnr + 1.0);
}

// What the blender refuses: out stays as it was, and so do the seam maps
// when the frame was not developed.
TEST(RawSeamlessBlender, RefusesWithoutParametersOrAllocatedOutput) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  const cv::Mat raw(400, 200, CV_16UC1, cv::Scalar(500));
  const struct {
    const char* name;
    bool params;
    int outType;  // -1: no output matrix
  } cases[] = {{"no DNG parameters", false, CV_16UC3}, {"8-bit output", true, CV_8UC3}, {"empty output", true, -1}};
  for (const auto& c : cases) {
    SeamlessBlender b(RAW_CPU, 0);
    b.setMapSize(400, 200);
    b.setOptFlowType(4);
    if (c.params) b.setDngImageParams(Params());
    ASSERT_EQ(b.init(rig.offsetText()).code, 0) << c.name;
    ASSERT_EQ(b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0) << c.name;
    cv::Mat map;
    b.getFish2SphereMap(map);
    const cv::Mat before = map.clone();
    cv::Mat out = c.outType < 0 ? cv::Mat() : cv::Mat(200, 400, c.outType, cv::Scalar::all(7));
    EXPECT_EQ(b.blendImage(raw, out), -1) << c.name;
    if (c.outType < 0) EXPECT_TRUE(out.empty()) << c.name;
    else EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0) << c.name;
    if (!c.params) EXPECT_EQ(cv::norm(map, before, cv::NORM_INF), 0.0);
  }
}

// A blend the template blender refuses (here a rotation it cannot use)
// fails the frame; the output keeps what it held.
TEST(RawSeamlessBlender, ARefusedBlendFailsTheFrame) {
  const DualFisheyeRig rig = backToBackRig(200, 21);
  const cv::Mat raw(400, 200, CV_16UC1, cv::Scalar(500));
  SeamlessBlender b(RAW_CPU, 0);
  b.setMapSize(400, 200);
  b.setOptFlowType(4);
  b.setDngImageParams(Params());
  ASSERT_EQ(b.init(rig.offsetText()).code, 0);
  ASSERT_EQ(b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  cv::Mat out(200, 400, CV_16UC3, cv::Scalar::all(7));
  ASSERT_EQ(b.blendImage(raw, out), 0);
  out.setTo(cv::Scalar::all(7));
  const auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(b.implementation());
  ASSERT_NE(impl, nullptr);
  impl->templateBlender_->setRotation(cv::Mat::eye(2, 2, CV_32F));
  EXPECT_EQ(b.blendImage(raw, out), -1);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0);
}

TEST(RawSeamlessBlender, KeepsItsOwnCopyOfTheLastParameters) {
  SeamlessBlenderRaw b;
  ulv::DngImageParams p = Params();
  b.setDngImageParams(p);
  p.white_level = 1023.0f;
  b.setDngImageParams(p);
  p.white_level = 255.0f;
  ASSERT_NE(b.dngParams_, nullptr);
  EXPECT_EQ(b.dngParams_->white_level, 1023.0f);
}

}  // namespace
}  // namespace cvn::stitcher

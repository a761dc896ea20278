// Graph-cut seams on the maps of a template blender.
#include <gtest/gtest.h>

#include "ColorAdjustment/seam_finder.h"
#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

TEST(SeamFinder, ThresholdAndNormalisation) {
  cv::Mat a(1, 2, CV_32F), b(1, 2, CV_32F);
  // These are the float nearest to 0.2 and the next float below it, so the pair pins the threshold
  // down to a single step: 0.2 itself is kept, anything less is dropped.
  a.at<float>(0, 0) = 0.20000000298023224f;
  a.at<float>(0, 1) = 0.19999998807907104f;
  cv::Mat mask;
  SeamFinder::thresholdAlpha(a, mask, 8);
  EXPECT_EQ(mask.at<uchar>(0, 0), 255);
  EXPECT_EQ(mask.at<uchar>(0, 1), 0);
  a = (cv::Mat_<float>(1, 2) << 0.6f, 0.0f);
  b = (cv::Mat_<float>(1, 2) << 0.2f, 0.0f);
  // The vector's headers share data with a and b, so the in-place result is read from those. Pixel
  // 0 gives 0.6 / 0.8 = 0.75 and 0.2 / 0.8 = 0.25; pixel 1 sums to zero and must not be divided.
  std::vector<cv::Mat> maps = {a, b};
  SeamFinder::normalizeAlphas(maps, 8);
  EXPECT_FLOAT_EQ(a.at<float>(0, 0), 0.75f);
  EXPECT_FLOAT_EQ(b.at<float>(0, 0), 0.25f);
  EXPECT_EQ(a.at<float>(0, 1), 0.0f) << "no lens: left alone";
}

TEST(SeamFinder, CutAlphasStayWithinTheTemplatesAndStitchTheScene) {
  const int W = 960, H = 480;
  const cv::Mat source = texturedEquirect(W, H, 11);
  const DualFisheyeRig rig = backToBackRig(H, 21);
  const cv::Mat frame = renderDualFisheye(source, rig, 2);
  TemplateBlenderBGR plain, cut;
  // Set before init, and the only setting in which the two blenders differ, so plain.leftAlpha_
  // serves as the uncut template below.
  cut.setUseSeamFinder(true);
  cv::Mat a(H, W, CV_8UC3), b(H, W, CV_8UC3);
  for (auto& [blender, out] : {std::pair<TemplateBlenderBGR*, cv::Mat*>{&plain, &a}, {&cut, &b}}) {
    blender->setMapSize(W, H);
    ASSERT_EQ(blender->init(rig.offsetText()).code, 0);
    EXPECT_EQ(blender->blendImage(frame, *out), 0);
  }
  // The cut alphas never exceed the templates and vanish where the other
  // lens took the pixel.
  cv::Mat left = cut.leftAlpha_, right = cut.rightAlpha_;
  cv::Mat templateLeft = plain.leftAlpha_;
  EXPECT_EQ(cv::countNonZero(left > templateLeft + 1e-6), 0);
  EXPECT_FLOAT_EQ(left.at<float>(H / 2, 0), 1.0f) << "lens 0's axis keeps its weight";
  EXPECT_FLOAT_EQ(right.at<float>(H / 2, W / 2), 1.0f);
  // Rows near the poles are left out, and the margin of 0.01 keeps rounding from counting as a
  // cut.
  const cv::Mat band = seamBandMask(W, H, 5.0) & latitudeMask(W, H, 70.0);
  EXPECT_GT(cv::countNonZero((left < templateLeft - 0.01) & band), 0) << "the cut reshaped the band";
  EXPECT_GE(maskedPsnr(b, source, latitudeMask(W, H, 70.0)), 26.0);
}

}  // namespace
}  // namespace cvn::stitcher

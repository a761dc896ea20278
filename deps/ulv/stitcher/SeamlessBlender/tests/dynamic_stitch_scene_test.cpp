// The dynamic stitch on a dual-fisheye pair of a scene with a near object on
// the seam: each lens sees the object displaced by half a known parallax, as
// a lens beside the rig's centre would. The template stitch doubles it in
// the seam band; the dynamic stitch finds the displacement on the belt and
// brings the lenses together where the scene's centre view has it.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

constexpr int kWidth = 1600, kHeight = 800;
constexpr double kParallax = 0.8;  // degrees between the two lenses' views of the object
// The object: columns around the seam meridian at longitude 90 degrees, rows
// around the equator.
const cv::Rect kObject(3 * kWidth / 4 - 50, kHeight / 2 - 100, 100, 200);

struct Scene {
  DualFisheyeRig rig = backToBackRig(kHeight, 21);
  cv::Mat truth, frame;
};

const Scene& scene() {
  static const Scene s = [] {
    Scene sc;
    const cv::Mat background = texturedEquirect(kWidth, kHeight, 3);
    const cv::Mat object = texturedEquirect(kWidth, kHeight, 17);
    sc.truth = sceneWithObject(background, object, kObject, 0.0);
    sc.frame = renderParallaxPair(background, object, kObject, kParallax, sc.rig, 2);
    return sc;
  }();
  return s;
}

std::unique_ptr<SeamlessBlender> blender(int seamMode) {
  auto b = std::make_unique<SeamlessBlender>(BGR_CPU, 0);
  b->setMapSize(kWidth, kHeight);
  b->setOptFlowType(seamMode);
  EXPECT_EQ(b->init(scene().rig.offsetText()).code, 0);
  if (seamMode == 4)
    EXPECT_EQ(b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  return b;
}

// The seam modes that measure the seam per frame: the block-matching
// dynamic stitcher (4) and the program's optical flow object, with its dense
// flow (5) and its block flow (6).
class SeamModes : public ::testing::TestWithParam<int> {};

TEST_P(SeamModes, RecoversTheParallaxOnTheBelt) {
  auto b = blender(GetParam());
  cv::Mat out(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(b->blendImage(scene().frame, out, false), 0);
  auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(b->implementation());
  ASSERT_NE(impl, nullptr);
  // The belt point of the seam at the object's centre, and the belt pixels
  // one belt row takes of the seam angle.
  const cv::Vec2f p = impl->line2SphereMap_.at<cv::Vec2f>(kHeight / 2, 3 * kWidth / 4);
  const float degPerBeltPixel = 400.0f / 3239.0f;
  const double expected = kParallax / degPerBeltPixel;
  cv::Mat flow0, flow1;
  b->getFlow(flow0, flow1);
  const cv::Vec2f f = flow0.at<cv::Vec2f>(cvRound(p[1]), cvRound(p[0]));
  std::printf("seam mode %d: belt flow at the object %.3f %.3f px, parallax %.3f px\n", GetParam(), f[0], f[1], expected);
  EXPECT_NEAR(std::fabs(f[0]), expected, 0.5);
  EXPECT_NEAR(f[1], 0.0, 0.5);
  // Far from the object the lenses agree: no flow.
  const cv::Vec2f q = impl->line2SphereMap_.at<cv::Vec2f>(kHeight / 2 - 250, 3 * kWidth / 4);
  EXPECT_LT(std::fabs(flow0.at<cv::Vec2f>(cvRound(q[1]), cvRound(q[0]))[0]), 0.5);
}

TEST_P(SeamModes, SeamBandCloserToTheSceneThanTheTemplateStitch) {
  cv::Mat dynamic(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0)), fixed = dynamic.clone();
  ASSERT_EQ(blender(GetParam())->blendImage(scene().frame, dynamic, false), 0);
  ASSERT_EQ(blender(0)->blendImageWithNotSetImage(scene().frame, fixed), 0);
  cv::Mat band = seamBandMask(kWidth, kHeight, 6.0) & latitudeMask(kWidth, kHeight, 20.0);
  band.colRange(0, kWidth / 2).setTo(0);  // the seam that crosses the object
  const double dynamicPsnr = maskedPsnr(dynamic, scene().truth, band);
  const double templatePsnr = maskedPsnr(fixed, scene().truth, band);
  std::printf("seam mode %d, seam band at the near object: dynamic %.2f dB, template %.2f dB\n", GetParam(),
              dynamicPsnr, templatePsnr);
  EXPECT_GT(dynamicPsnr, templatePsnr + 1.0);
  // Away from the object both stitches see the same far scene.
  cv::Mat far = seamBandMask(kWidth, kHeight, 6.0) & latitudeMask(kWidth, kHeight, 60.0);
  far.colRange(kWidth / 2, kWidth).setTo(0);
  EXPECT_NEAR(maskedPsnr(dynamic, scene().truth, far), maskedPsnr(fixed, scene().truth, far), 0.5);
}

INSTANTIATE_TEST_SUITE_P(DynamicStitchScene, SeamModes, ::testing::Values(4, 5, 6),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 4   ? std::string("BlockMatching")
                                  : p.param == 5 ? std::string("OpticalFlow")
                                                 : std::string("BlockFlow");
                         });

TEST(DynamicStitchScene, RefusesLensImagesOfDifferentSizes) {
  auto b = blender(4);
  auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(b->implementation());
  impl->twoStreamInput_ = 1;
  const cv::Mat lens0(kHeight, kHeight, CV_8UC1, cv::Scalar(90));
  const cv::Mat lens1(kHeight / 2, kHeight, CV_8UC1, cv::Scalar(90));
  EXPECT_EQ(b->setImage(lens0, lens1, false), -1);
  EXPECT_EQ(b->setImage(lens0, lens0, false), 0);
}

}  // namespace
}  // namespace cvn::stitcher

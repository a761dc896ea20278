// Fusion of a rig whose right lens is 1.2 times brighter with a gamma.
#include <gtest/gtest.h>
#include <opencv2/stitching/detail/exposure_compensate.hpp>

#include "dual_fisheye_scene.h"
#include "fisheye_image_fusion/fisheye_image_fusion.h"

namespace ulv {
namespace {

constexpr int W = 800, H = 400, kLens = 480;

struct Rig {
  cv::Mat leftMap = testing::sphereMap(0, W, H), rightMap = testing::sphereMap(1, W, H);
  cv::Mat left, right;
};

Rig makeRig(bool brighterRight) {
  Rig rig;
  rig.left = testing::lensImage(0, kLens, [](double c) { return c; });
  rig.right = testing::lensImage(1, kLens, [brighterRight](double c) {
    return brighterRight ? 255.0 * 1.2 * std::pow(c / 255.0, 0.9) : c;
  });
  return rig;
}

// The seam band of the sphere: two columns each side of both seam meridians,
// away from the poles.
cv::Mat seamBand() {
  cv::Mat band = cv::Mat::zeros(H, W, CV_8U);
  for (int seam : {W / 4, 3 * W / 4}) band(cv::Rect(seam - 2, H / 6, 4, 2 * H / 3)).setTo(255);
  return band;
}

// A gain g applies to a value c as (c + 255) g - 255, as the render programs do.
cv::Mat corrected(const cv::Mat& sphere, const cv::Mat& gain) {
  cv::Mat out = (sphere + cv::Scalar::all(255)).mul(gain) - cv::Scalar::all(255);
  return out;
}

cv::Scalar channelRatio(const cv::Mat& right, const cv::Mat& left, const cv::Mat& band) {
  const cv::Scalar r = cv::mean(right, band), l = cv::mean(left, band);
  return cv::Scalar(r[0] / l[0], r[1] / l[1], r[2] / l[2]);
}

void fuse(const Rig& rig, cv::Mat& leftRatio, cv::Mat& rightRatio) {
  FisheyeImageFusion fusion;
  ASSERT_EQ(fusion.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  ASSERT_EQ(fusion.Init(W, H).code, 0);
  fusion.SetPixelFormat(ePixelFormat::BGR24);
  ASSERT_EQ(fusion.SetFish2SphereMap(rig.leftMap, rig.rightMap).code, 0);
  ASSERT_EQ(fusion.GetColorRatioMap({rig.left}, {rig.right}, leftRatio, rightRatio).code, 0);
  ASSERT_EQ(leftRatio.size(), cv::Size(W, H));
  ASSERT_EQ(leftRatio.type(), CV_32FC3);
}

TEST(FisheyeFusionSeam, BrighterLensIsEvenedOutAcrossTheSeam) {
  const Rig rig = makeRig(true);
  cv::Mat leftRatio, rightRatio;
  fuse(rig, leftRatio, rightRatio);
  const cv::Mat leftSphere = testing::onSphere(rig.left, rig.leftMap);
  const cv::Mat rightSphere = testing::onSphere(rig.right, rig.rightMap);
  const cv::Mat band = seamBand();
  const cv::Scalar before = channelRatio(rightSphere, leftSphere, band);
  const cv::Scalar after =
      channelRatio(corrected(rightSphere, rightRatio), corrected(leftSphere, leftRatio), band);

  // The same overlap through OpenCV's gain compensator, one gain per image.
  cv::detail::GainCompensator compensator(1);
  std::vector<cv::Point> corners(2, cv::Point(0, 0));
  std::vector<cv::UMat> images(2);
  std::vector<std::pair<cv::UMat, uchar>> masks(2);
  cv::Mat l8, r8;
  leftSphere.convertTo(l8, CV_8UC3);
  rightSphere.convertTo(r8, CV_8UC3);
  l8.copyTo(images[0]);
  r8.copyTo(images[1]);
  for (auto& m : masks) {
    band.copyTo(m.first);
    m.second = 255;
  }
  compensator.feed(corners, images, masks);
  const std::vector<double> gains = compensator.gains();
  const cv::Scalar peer = before * (gains[1] / gains[0]);

  std::printf("right/left seam means: before %.3f %.3f %.3f, after %.4f %.4f %.4f, "
              "gain compensator %.4f %.4f %.4f\n",
              before[0], before[1], before[2], after[0], after[1], after[2], peer[0], peer[1],
              peer[2]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(before[k], 1.1);
    EXPECT_NEAR(after[k], 1.0, 0.02) << k;
    // Per-pixel colour offsets do at least as well as one gain per image.
    EXPECT_LE(std::fabs(after[k] - 1.0), std::fabs(peer[k] - 1.0) + 0.01) << k;
  }
}

TEST(FisheyeFusionSeam, IdenticalLensesGiveNeutralMaps) {
  const Rig rig = makeRig(false);
  cv::Mat leftRatio, rightRatio;
  fuse(rig, leftRatio, rightRatio);
  for (const cv::Mat* m : {&leftRatio, &rightRatio}) {
    double lo, hi;
    cv::minMaxLoc(m->reshape(1), &lo, &hi);
    EXPECT_GT(lo, 0.98);
    EXPECT_LT(hi, 1.02);
  }
}

}  // namespace
}  // namespace ulv

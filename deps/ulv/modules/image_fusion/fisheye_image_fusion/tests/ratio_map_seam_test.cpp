// The ratio-map algorithms on the two lens pictures of a rig whose second
// lens is darker (x0.8, gamma 1.15), laid on the sphere: the colour step
// across the lenses' seams after the gains, beside the MGP engine's.
#include <gtest/gtest.h>

#include "dual_fisheye_scene.h"
#include "fisheye_image_fusion/fisheye_image_fusion.h"
#include "image_fusion/image_fusion2.h"

namespace ulv {
namespace {

constexpr int W = 800, H = 400, kLens = 480;

// Two columns each side of both seam meridians, away from the poles.
cv::Mat seamBand() {
  cv::Mat band = cv::Mat::zeros(H, W, CV_8U);
  for (int seam : {W / 4, 3 * W / 4}) band(cv::Rect(seam - 2, H / 6, 4, 2 * H / 3)).setTo(255);
  return band;
}

// A gain g applies to a value c as (c + 255) g - 255, as the render programs do.
cv::Mat corrected(const cv::Mat& sphere, const cv::Mat& gain) {
  return (sphere + cv::Scalar::all(255)).mul(gain) - cv::Scalar::all(255);
}

cv::Scalar seamStep(const cv::Mat& left, const cv::Mat& right, const cv::Mat& band) {
  return cv::mean(right, band) - cv::mean(left, band);
}

TEST(RatioMapSeam, DarkerLensIsEvenedOutAcrossTheSeam) {
  struct SceneCase {
    const char* name;
    const char* first;  // photographs; none: the smooth synthetic scene
    const char* second;
  };
  const SceneCase scenes[] = {{"smooth scene", nullptr, nullptr}, {"coffee | chelsea", "coffee.png", "chelsea.png"}};
  const cv::Mat leftMap = testing::sphereMap(0, W, H), rightMap = testing::sphereMap(1, W, H);
  const cv::Mat band = seamBand();
  for (const SceneCase& s : scenes) {
    testing::Scene scene = testing::sceneColour;
    if (s.first) {
      const cv::Mat panorama = testing::photoPanorama(s.first, s.second, 1000);
      ASSERT_FALSE(panorama.empty()) << "the photographs of python3-skimage: " << testing::photoPath(s.first);
      scene = testing::panoramaScene(panorama);
    }
    const cv::Mat left = testing::lensImage(0, kLens, [](double c) { return c; }, scene);
    const cv::Mat right =
        testing::lensImage(1, kLens, [](double c) { return 255.0 * 0.8 * std::pow(c / 255.0, 1.15); }, scene);
    const cv::Mat leftSphere = testing::onSphere(left, leftMap), rightSphere = testing::onSphere(right, rightMap);
    cv::Mat left8, right8;
    leftSphere.convertTo(left8, CV_8UC3);
    rightSphere.convertTo(right8, CV_8UC3);
    const cv::Scalar before = seamStep(leftSphere, rightSphere, band);

    // The engine the export's fusion runs, on the lens pictures themselves.
    FisheyeImageFusion fisheye;
    ASSERT_EQ(fisheye.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
    ASSERT_EQ(fisheye.Init(W, H).code, 0);
    fisheye.SetPixelFormat(ePixelFormat::BGR24);
    ASSERT_EQ(fisheye.SetFish2SphereMap(leftMap, rightMap).code, 0);
    cv::Mat mgpLeft, mgpRight;
    const std::vector<cv::Mat> leftPlanes{left}, rightPlanes{right};
    ASSERT_EQ(fisheye.GetColorRatioMap(leftPlanes, rightPlanes, mgpLeft, mgpRight).code, 0);
    const cv::Scalar mgp = seamStep(corrected(leftSphere, mgpLeft), corrected(rightSphere, mgpRight), band);

    for (const int algorithm : {ImageFusion2::ALGO_MLP, ImageFusion2::ALGO_MVC, ImageFusion2::ALGO_MGP}) {
      SCOPED_TRACE(std::string(s.name) + ", " + AlgoText(algorithm));
      ImageFusion2 engine(eComputeType::CPU, algorithm);
      ASSERT_EQ(engine.Init(W, H).code, 0);
      cv::Mat leftGain, rightGain;
      ASSERT_EQ(engine.GetRatioMap(left8, right8, leftGain, rightGain).code, 0);
      ASSERT_EQ(leftGain.size(), cv::Size(W, H));
      ASSERT_EQ(leftGain.type(), CV_32FC3);
      const cv::Scalar after = seamStep(corrected(leftSphere, leftGain), corrected(rightSphere, rightGain), band);
      std::printf("%s, %s: right - left in the seam band before %.2f %.2f %.2f, after %.2f %.2f %.2f "
                  "(%.1f %% of before); the MGP engine's fisheye fusion %.2f %.2f %.2f\n",
                  s.name, AlgoText(algorithm), before[0], before[1], before[2], after[0], after[1], after[2],
                  100.0 * cv::norm(after) / cv::norm(before), mgp[0], mgp[1], mgp[2]);
      for (int k = 0; k < 3; ++k) {
        EXPECT_GT(std::fabs(before[k]), 10.0) << "channel " << k;
        if (algorithm != ImageFusion2::ALGO_MGP) EXPECT_LE(std::fabs(after[k]), 0.1 * std::fabs(before[k])) << k;
      }
    }
  }
}

}  // namespace
}  // namespace ulv

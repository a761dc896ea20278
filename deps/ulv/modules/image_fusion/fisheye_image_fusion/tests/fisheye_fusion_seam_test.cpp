// Fusion of a rig whose lenses differ in gain and gamma, or not at all, on a
// smooth scene and on photographs laid round the sphere; OpenCV's gain
// compensator on the same seam band is the figure beside it.
#include <gtest/gtest.h>
#include <opencv2/stitching/detail/exposure_compensate.hpp>

#include "dual_fisheye_scene.h"
#include "fisheye_image_fusion/fisheye_image_fusion.h"

namespace ulv {
namespace {

constexpr int W = 800, H = 400, kLens = 480;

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

// The right/left ratio after OpenCV's gain compensator, one gain per image,
// has evened out the band.
cv::Scalar gainCompensatorRatio(const cv::Mat& leftSphere, const cv::Mat& rightSphere, const cv::Mat& band) {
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
  return channelRatio(rightSphere, leftSphere, band) * (gains[1] / gains[0]);
}

double largestDeviation(const cv::Mat& gains) {
  return cv::norm(gains, cv::Mat(gains.size(), gains.type(), cv::Scalar::all(1.0)), cv::NORM_INF);
}

struct Tone {
  const char* name;
  double gain, gamma;  // the right lens stores 255 gain (c / 255)^gamma
};

TEST(FisheyeFusionSeam, LensesAreEvenedOutAndIdenticalLensesLeftAlone) {
  struct SceneCase {
    const char* name;
    const char* first;  // photographs; none: the smooth synthetic scene
    const char* second;
  };
  const SceneCase scenes[] = {{"smooth scene", nullptr, nullptr},
                              {"astronaut | deep field", "astronaut.png", "hubble_deep_field.jpg"},
                              {"coffee | chelsea", "coffee.png", "chelsea.png"},
                              {"rocket | chelsea", "rocket.jpg", "chelsea.png"}};
  const Tone tones[] = {{"x1.2, gamma 0.9", 1.2, 0.9}, {"x0.8, gamma 1.15", 0.8, 1.15}, {"identical", 1.0, 1.0}};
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
    const cv::Mat leftSphere = testing::onSphere(left, leftMap);
    for (const Tone& t : tones) {
      SCOPED_TRACE(std::string(s.name) + ", " + t.name);
      const cv::Mat right = testing::lensImage(
          1, kLens, [&t](double c) { return 255.0 * t.gain * std::pow(c / 255.0, t.gamma); }, scene);
      FisheyeImageFusion fusion;
      ASSERT_EQ(fusion.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
      ASSERT_EQ(fusion.Init(W, H).code, 0);
      fusion.SetPixelFormat(ePixelFormat::BGR24);
      ASSERT_EQ(fusion.SetFish2SphereMap(leftMap, rightMap).code, 0);
      cv::Mat leftRatio, rightRatio;
      const std::vector<cv::Mat> leftPlanes{left}, rightPlanes{right};
      ASSERT_EQ(fusion.GetColorRatioMap(leftPlanes, rightPlanes, leftRatio, rightRatio).code, 0);
      ASSERT_EQ(leftRatio.size(), cv::Size(W, H));
      ASSERT_EQ(leftRatio.type(), CV_32FC3);

      const cv::Mat rightSphere = testing::onSphere(right, rightMap);
      const cv::Scalar before = channelRatio(rightSphere, leftSphere, band);
      const cv::Scalar after =
          channelRatio(corrected(rightSphere, rightRatio), corrected(leftSphere, leftRatio), band);
      const cv::Scalar peer = gainCompensatorRatio(leftSphere, rightSphere, band);
      const double spread = std::max(largestDeviation(leftRatio), largestDeviation(rightRatio));
      std::printf("%s, %s: right/left in the seam band before %.3f %.3f %.3f, after %.4f %.4f %.4f, "
                  "gain compensator %.4f %.4f %.4f; largest |gain - 1| %.4f\n",
                  s.name, t.name, before[0], before[1], before[2], after[0], after[1], after[2], peer[0], peer[1],
                  peer[2], spread);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], 1.0, 0.02) << "channel " << k;
      if (t.gain == 1.0 && t.gamma == 1.0) {
        EXPECT_LT(spread, 0.005);
      } else {
        for (int k = 0; k < 3; ++k) {
          EXPECT_GT(std::fabs(before[k] - 1.0), 0.2) << "channel " << k;
          // Offsets that follow the seam do at least as well as one gain per image.
          EXPECT_LE(std::fabs(after[k] - 1.0), std::fabs(peer[k] - 1.0) + 0.01) << "channel " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ulv

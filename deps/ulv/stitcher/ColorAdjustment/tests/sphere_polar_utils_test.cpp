// The sphere, polar and mask utilities of the seam finder's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "ColorAdjustment/seam_finder.h"
#include "ColorAdjustment/sphere_polar_utils.h"

namespace cvn {
namespace {

cv::Mat rowOf(std::initializer_list<float> v) {
  cv::Mat m(1, static_cast<int>(v.size()), CV_32F);
  int i = 0;
  for (float x : v) m.at<float>(0, i++) = x;
  return m;
}

TEST(PositiveSpan, WrapsAroundTheRowEnds) {
  const struct {
    cv::Mat row;
    cv::Rect span;
  } cases[] = {
      {rowOf({1, 1, 0, 0, 0, 1, 1}), cv::Rect(4, 0, 5, 1)},
      {rowOf({0, 1, 1, 0}), cv::Rect(1, 0, 2, 1)},
      {rowOf({0, 0, 0}), cv::Rect(-1, 0, 0, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(positiveSpan(c.row), c.span) << c.row;
}

TEST(Masks, DiscFirstRunAndThreshold) {
  cv::Mat disc(4, 4, CV_8U);
  makeDiscMask(disc);
  EXPECT_EQ(disc.at<uchar>(0, 0), 0) << "the corners lie 2.12 from the centre";
  EXPECT_EQ(disc.at<uchar>(0, 1), 255);
  EXPECT_EQ(cv::countNonZero(disc), 12);

  cv::Mat run = (cv::Mat_<uchar>(1, 7) << 0, 5, 5, 5, 0, 5, 0);
  int start = 0;
  keepFirstRun(run, start);
  EXPECT_EQ(cv::norm(run, cv::Mat_<uchar>({1, 7}, {0, 5, 5, 0, 0, 0, 0}), cv::NORM_INF), 0.0);
  EXPECT_EQ(start, 0);

  // 0.2f, widened to double, lies just above 0.2.
  const cv::Mat alpha = rowOf({0.1f, 0.19999f, 0.2f, 1.0f});
  EXPECT_EQ(cv::norm(alphaToMask(alpha), cv::Mat_<uchar>({1, 4}, {0, 0, 255, 255}), cv::NORM_INF), 0.0);
  cv::Mat weights(1, 4, CV_32F, cv::Scalar(7));
  SeamFinder::maskToWeights(alpha, weights, alphaToMask(alpha));
  EXPECT_EQ(cv::norm(weights, rowOf({0, 0, 1, 1}), cv::NORM_INF), 0.0);
  cv::Mat full(3, 5, CV_8U, cv::Scalar(0));
  fillMask(full);
  EXPECT_EQ(cv::countNonZero(full), 15);
}

TEST(PolarMaps, DiscAndPolarRoundTrip) {
  // A disc image holding its own radius round trips through the polar form.
  const int N = 65;
  cv::Mat disc(N, N, CV_32F);
  const float c = (N - 1) / 2.0f;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) disc.at<float>(i, j) = std::hypot(j - c, i - c);
  cv::Mat polar(40, 128, CV_32F, cv::Scalar(0));
  discToPolar32FC1(disc, polar);
  // Row i of the polar image lies at radius (N / 2) i / (rows - 1).
  EXPECT_NEAR(polar.at<float>(20, 10), (N / 2.0f) * 20 / 39, 0.05f);
  EXPECT_NEAR(polar.at<float>(0, 77), 0.0f, 1e-4f);
  cv::Mat back;
  polarToDisc32FC1(polar, back);
  EXPECT_EQ(back.size(), cv::Size(128, 128));

  cv::Mat map(N, N, CV_32FC2);
  makeDiscToPolarMap(map, 128, 40);
  EXPECT_EQ(map.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0)) << "the corners lie outside the circle";
  EXPECT_NEAR(map.at<cv::Vec2f>(N - 1, 32)[0], 0.0f, 1e-4f) << "straight below the centre is angle 0";
  EXPECT_NEAR(map.at<cv::Vec2f>(N - 1, 32)[1], 39.0f, 1e-3f);
  cv::Mat inverse(40, 128, CV_32FC2);
  makePolarToDiscMap(inverse, N, N);
  EXPECT_NEAR(inverse.at<cv::Vec2f>(0, 5)[0], c, 1e-4f) << "radius 0 is the centre";
}

// Four quarter turns about y bring a smooth sphere image back.
TEST(SphereRotation, FourQuarterTurnsAreNone) {
  const int W = 128, H = 64;
  cv::Mat sphereMap(H, W, CV_32FC3), image(H, W, CV_32F);
  for (int i = 0; i < H; ++i) {
    const double theta = M_PI * i / (H - 1);
    for (int j = 0; j < W; ++j) {
      const double lambda = 2 * M_PI - 2 * M_PI * j / W;
      const cv::Vec3d d(std::cos(lambda) * std::sin(theta), std::sin(lambda) * std::sin(theta), std::cos(theta));
      sphereMap.at<cv::Vec3f>(i, j) = cv::Vec3f(d);
      image.at<float>(i, j) = static_cast<float>(10 * d[0] + 5 * d[1] + 3 * d[2]);
    }
  }
  cv::Mat turned = image.clone();
  rotateSphereImage32FC1(turned, sphereMap);
  EXPECT_GT(cv::norm(turned, image, cv::NORM_INF), 5.0) << "one quarter turn moves the content";
  for (int k = 0; k < 3; ++k) rotateSphereImage32FC1(turned, sphereMap);
  const cv::Rect middle(8, 8, W - 16, H - 16);
  EXPECT_LT(cv::norm(turned(middle), image(middle), cv::NORM_INF), 0.5);
}

}  // namespace
}  // namespace cvn

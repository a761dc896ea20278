#include "ColorAdjustment/tone_curve_estimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace cvn {
namespace {

std::vector<uchar> samples(int count, double scale, unsigned seed) {
  cv::RNG rng(seed);
  std::vector<uchar> bytes(3 * count);
  for (auto& b : bytes) b = static_cast<uchar>(std::lround(rng.uniform(5.0, 100.0) * scale));
  return bytes;
}

TEST(ToneCurve, UnitGainIsTheIdentity) {
  double p = 0, B = 0, A = 0;
  solveToneCurve(128, 128, 1.0, p, B, A);
  EXPECT_NEAR(p, 1.0, 1e-5);
  EXPECT_NEAR(B, 100.0, 1e-3);
  EXPECT_NEAR(A, 0.0, 1e-3);
  const std::vector<cv::Vec3b> lut = makeToneCurveLut(1.0);
  ASSERT_EQ(lut.size(), 256u);
  for (int x = 0; x < 256; ++x) {
    EXPECT_LE(lut[x][0], x);
    EXPECT_GE(lut[x][0], x - 1) << "truncation loses at most one level";
    EXPECT_EQ(lut[x][0], lut[x][2]);
  }
}

// A gain above 255 / 128 takes the knee above 255: the table and the applier
// hold such levels at 255 instead of keeping their low 8 bits.
TEST(ToneCurve, LevelsPastAByteSaturate) {
  const double g = 2.5;
  const std::vector<cv::Vec3b> lut = makeToneCurveLut(g);
  cv::Mat ramp(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.data[i] = static_cast<uchar>(i);
  applyToneCurve(ramp, g);
  for (int x = 0; x < 256; ++x) {
    const double want = std::min(255.0, std::max(0.0, std::trunc(toneCurve(g, x))));
    EXPECT_EQ(lut[x][0], want) << x;
    EXPECT_EQ(ramp.data[x], want) << x;
  }
  EXPECT_EQ(lut[128][0], 255) << "320 is held, not wrapped to 64";
  const std::vector<cv::Vec3b> undefined = makeToneCurveLut(std::numeric_limits<double>::quiet_NaN());
  for (int x = 0; x < 256; ++x) EXPECT_EQ(undefined[x][0], x) << "a curve that is not a number keeps the level";
}

TEST(ToneCurve, KneeCurveMeetsTheLineAndTheTop) {
  for (const double g : {0.8, 1.1, 1.3}) {
    EXPECT_NEAR(toneCurve(g, 100), 100 * g, 1e-9);
    EXPECT_NEAR(toneCurve(g, 128.0001), 128 * g, 0.01) << g;
    EXPECT_NEAR(toneCurve(g, 255), 255.0, 0.05) << g;
  }
}

TEST(ToneCurve, GeometricMeanNormalisation) {
  const struct {
    std::vector<double> in, out;
  } cases[] = {{{2, 8}, {0.5, 2}}, {{3}, {1}}, {{}, {}}, {{1, 1, 1}, {1, 1, 1}}};
  for (auto c : cases) {
    normalizeByGeometricMean(c.in);
    ASSERT_EQ(c.in.size(), c.out.size());
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_NEAR(c.in[i], c.out[i], 1e-6);
  }
}

TEST(ToneGains, EstimatesFromSamplePairs) {
  const std::vector<uchar> dark = samples(4000, 1.0, 3), bright = samples(4000, 1.2, 3);
  const struct {
    const char* what;
    std::vector<std::vector<uchar>> first, second;
    std::vector<double> expected;
    double tolerance;
  } cases[] = {
      {"no sample sets", {}, {}, {}, 0},
      {"one set pairs with itself", {dark}, {bright}, {1.0}, 1e-6},
      {"identical lenses", {dark, dark}, {dark, dark}, {1.0, 1.0}, 1e-6},
      {"sets without pixels", {{}, {}}, {{}, {}}, {1.0, 1.0}, 1e-6},
      {"the second lens 1.2 times the first", {dark, bright}, {bright, dark},
       {std::sqrt(1.2), 1 / std::sqrt(1.2)}, 0.02},
  };
  for (const auto& c : cases) {
    std::vector<double> gains = {7.0};
    estimateToneGains(c.first, c.second, gains);
    ASSERT_EQ(gains.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < gains.size(); ++i) EXPECT_NEAR(gains[i], c.expected[i], c.tolerance) << c.what;
  }
}

TEST(ToneGains, GammaOfAQuantileMap) {
  cv::Mat a(64, 64, CV_8UC1);
  cv::randu(a, 10, 250);
  cv::Mat b = a.clone();
  applyGamma(b, 1.4);
  std::vector<Histogram> hA, hB;
  buildPairHistograms({a}, {b}, hA, hB);
  EXPECT_NEAR(fitGammaToQuantileMap(hA[0], hB[0]), 1.4, 0.02);
  std::vector<double> one;
  estimateGammaChain({a}, {b}, one);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0], 1.0) << "a single image is not fitted";
}

TEST(ToneAppliers, ParametersWithoutAByteTableLeaveTheImage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  cv::Mat ramp(4, 64, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.data[i] = static_cast<uchar>(i);
  cv::Mat wide(4, 128, CV_8UC1, cv::Scalar(77));
  const struct {
    const char* what;
    void (*apply)(cv::Mat&, double);
    double parameter;
    cv::Mat image;
    bool changes;
  } cases[] = {
      {"gamma 2", applyGamma, 2.0, ramp, true},
      {"gain 1.5", applyToneCurve, 1.5, ramp, true},
      {"gamma NaN", applyGamma, nan, ramp, false},
      {"gamma 0", applyGamma, 0.0, ramp, false},
      {"gamma -1", applyGamma, -1.0, ramp, false},
      {"gamma infinite", applyGamma, std::numeric_limits<double>::infinity(), ramp, false},
      {"gain NaN", applyToneCurve, nan, ramp, false},
      {"gain 0", applyToneCurve, 0.0, ramp, false},
      {"gain -1", applyToneCurve, -1.0, ramp, false},
      {"gain far past any table", applyToneCurve, 1e300, ramp, false},
      {"16-bit image", applyGamma, 2.0, cv::Mat(4, 64, CV_16UC1, cv::Scalar(30000)), false},
      {"view of a wider image", applyGamma, 2.0, wide.colRange(0, 64), false},
  };
  for (const auto& c : cases) {
    cv::Mat image = c.image.isContinuous() ? c.image.clone() : c.image;
    const cv::Mat before = image.clone();
    c.apply(image, c.parameter);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF) > 0, c.changes) << c.what;
  }
  EXPECT_EQ(cv::countNonZero(wide != 77), 0) << "nothing beside the view is written";
}

}  // namespace
}  // namespace cvn

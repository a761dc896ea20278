// The correction stages against their closed forms, and the guards that keep
// the output finite and in range: a grey mean of 255 or 0 (no finite
// brightening exponent), a light component of 0 (a ratio without divisor),
// a frame where no light can be found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "isp/guided_filter/fast_guided_filter.h"
#include "underwater/underwater_correction_base.h"
#include "underwater/underwater_correction_cpu_v2.h"
#include "underwater_test_support.h"

using namespace underwater_test;

namespace {

cv::Mat Bgr(const cv::Mat& bgra) {
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

}  // namespace

TEST(UnderwaterStages, SoftDifferenceOfMeans) {
  const struct { float d, want; } cases[] = {{50, 45}, {15, 0}, {20, 0}, {61, 61}, {60, 60}, {-30, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ulv::underwater::SoftDifference(c.d), c.want) << c.d;
}

// The means come from every 4th row and column: OpenCV's mean over those
// pixels is the reference, for three- and four-byte pixels.
TEST(UnderwaterStages, ChannelMeansOfTheSampledPixels) {
  for (const int type : {CV_8UC3, CV_8UC4}) {
    cv::Mat image(53, 97, type);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat sampled((53 + 3) / 4, (97 + 3) / 4, type);
    for (int y = 0; y < sampled.rows; ++y)
      for (int x = 0; x < sampled.cols; ++x)
        std::memcpy(sampled.ptr(y, x), image.ptr(4 * y, 4 * x), image.elemSize());
    const cv::Scalar want = cv::mean(sampled);
    const std::array<float, 3> m = ulv::underwater::SampledChannelMeans(image);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c], want[c], 1e-3) << "type " << type << " channel " << c;
  }
}

TEST(UnderwaterStages, CompensationLiftsRedAndTheWeakerOfBlueAndGreen) {
  ulv::UnderwaterCorrectionCpuV2 uc(96, 64);
  const cv::Mat src = Bgr(Underwater(96, 64));
  cv::Mat out;
  uc.ChannelCompensate(src, out);
  ASSERT_FALSE(uc.SkipCorrection());
  const std::array<float, 3> m = ulv::underwater::SampledChannelMeans(src);
  ASSERT_GT(m[0], m[1]);  // blue is the strong channel of this scene: green is lifted
  const float kg = 2.0f / (255 - m[2]) / m[1] * ulv::underwater::SoftDifference(m[1] - m[2]);
  const float kb = -1.0f / (255 - m[2]) / m[0] * ulv::underwater::SoftDifference(m[0] - m[2]);
  const float k = 0.3f / (m[1] - 255) / m[0] * (m[1] - m[0]);
  for (cv::Point at : {cv::Point(0, 0), cv::Point(40, 20), cv::Point(95, 63)}) {
    const cv::Vec3b s = src.at<cv::Vec3b>(at), o = out.at<cv::Vec3b>(at);
    EXPECT_EQ(o[0], s[0]);
    EXPECT_NEAR(o[1], (255.0 - s[1]) * k * s[0] + s[1], 0.5 + 1e-3);
    EXPECT_NEAR(o[2], (s[1] * kg + s[0] * kb) * (255.0 - s[2]) + s[2], 0.5 + 1e-3);
  }
  EXPECT_GT(cv::mean(out)[2], cv::mean(src)[2] + 20);  // red restored
}

TEST(UnderwaterStages, NearBlackNearWhiteAndBalancedFramesPassThrough) {
  ulv::UnderwaterCorrectionCpuV2 uc(64, 64);
  const cv::Scalar frames[] = {cv::Scalar(0, 0, 120), cv::Scalar(255, 255, 255), cv::Scalar(120, 0, 60)};
  for (const cv::Scalar& colour : frames) {
    const cv::Mat src(64, 64, CV_8UC3, colour);
    cv::Mat out;
    uc.ChannelCompensate(src, out);
    EXPECT_TRUE(uc.SkipCorrection()) << colour;
    EXPECT_EQ(cv::norm(out, src, cv::NORM_INF), 0.0) << colour;
  }
  // Equal blue and green means: green is the source, k = 0, only red moves.
  const cv::Mat even(64, 64, CV_8UC3, cv::Scalar(150, 150, 40));
  cv::Mat out;
  uc.ChannelCompensate(even, out);
  EXPECT_FALSE(uc.SkipCorrection());
  EXPECT_EQ(out.at<cv::Vec3b>(5, 5)[0], 150);
  EXPECT_EQ(out.at<cv::Vec3b>(5, 5)[1], 150);
  EXPECT_GT(out.at<cv::Vec3b>(5, 5)[2], 40);
}

TEST(UnderwaterStages, BrighteningExponentFromTheGreyMean) {
  ulv::UnderwaterCorrectionCpuV2 uc(64, 64);
  // Mean grey 0.5: target 0.55, e = log 0.55 / log 0.5, p = e - 1 on the first frame.
  uc.UpdateExponent(0.5);
  float e = 0;
  uc.GetCorrectionState(&e, nullptr);
  EXPECT_NEAR(e, std::log(0.55) / std::log(0.5), 1e-6);
  EXPECT_NEAR(uc.BrightenPower(), -0.1375, 1e-3);
  // A second frame moves it by 2 % towards its own exponent.
  uc.UpdateExponent(0.25);
  float e2 = 0;
  uc.GetCorrectionState(&e2, nullptr);
  EXPECT_NEAR(e2, 0.02 * (std::log(0.375) / std::log(0.25)) + 0.98 * e, 1e-6);

  // A bright first frame is not brightened; black stays black.
  ulv::UnderwaterCorrectionCpuV2 bright(64, 64);
  cv::Mat image(64, 64, CV_8UC3, cv::Scalar(170, 170, 170));
  const cv::Mat before = image.clone();
  bright.Brighten(image);
  EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
  ulv::UnderwaterCorrectionCpuV2 dark(64, 64);
  cv::Mat mixed(64, 64, CV_8UC3, cv::Scalar(40, 40, 40));
  mixed(cv::Rect(0, 0, 8, 8)).setTo(0);
  dark.Brighten(mixed);
  EXPECT_EQ(mixed.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));
  EXPECT_GT(mixed.at<cv::Vec3b>(30, 30)[0], 40);
}

TEST(UnderwaterStages, GreyMeansWithoutAnExponentKeepTheStateFinite) {
  for (uint8_t level : {uint8_t(255), uint8_t(0)}) {
    ulv::UnderwaterCorrectionCpuV2 uc(64, 64);
    // Fresh state, then a carried one: neither may turn infinite or NaN.
    for (float carried : {0.0f, 0.8f}) {
      uc.SetCorrectionState(carried, {0, 0, 0});
      cv::Mat image(64, 64, CV_8UC3, cv::Scalar::all(level));
      uc.Brighten(image);
      float e = -1;
      uc.GetCorrectionState(&e, nullptr);
      EXPECT_EQ(e, carried) << int(level);
      EXPECT_TRUE(std::isfinite(uc.BrightenPower()));
      EXPECT_EQ(cv::countNonZero(image.reshape(1) != level), 0) << int(level);
    }
  }
}

TEST(UnderwaterStages, DarkChannelWindowAndTransmission) {
  // 256 x 256 frames have a 64 x 64 reduced image: window 3; below 54, 1.
  cv::Mat small(64, 64, CV_8UC3, cv::Scalar(200, 150, 100));
  small.at<cv::Vec3b>(30, 30) = cv::Vec3b(5, 200, 200);
  cv::Mat dark;
  ulv::UnderwaterCorrectionBase::DarkChannel(small, dark);
  EXPECT_EQ(dark.at<uint8_t>(29, 31), 5);
  EXPECT_EQ(dark.at<uint8_t>(28, 30), 100);
  cv::Mat tiny;
  ulv::UnderwaterCorrectionBase::DarkChannel(small(cv::Rect(0, 0, 53, 53)).clone(), tiny);
  EXPECT_EQ(tiny.at<uint8_t>(29, 31), 100);
  EXPECT_EQ(tiny.at<uint8_t>(30, 30), 5);

  ulv::UnderwaterCorrectionCpuV2 uc(256, 256);
  const std::array<float, 3> light{220.0f, 200.0f, 180.0f};
  const cv::Mat t = uc.TransmissionMap(small, light);
  // 1 - 0.45 * min(200/220, 150/200, 100/180), the patch minimum around the odd pixel.
  EXPECT_NEAR(t.at<float>(10, 10), 1.0f - 0.45f * (100.0f / 180.0f), 1e-6);
  // The odd pixel's high transmission spreads over its 3 x 3 patch (the dilation).
  EXPECT_NEAR(t.at<float>(31, 29), 1.0f - 0.45f * (5.0f / 220.0f), 1e-6);
}

TEST(UnderwaterStages, LightComponentOfZeroGivesAFiniteTransmission) {
  ulv::UnderwaterCorrectionCpuV2 uc(256, 256);
  const cv::Mat small(64, 64, CV_8UC3, cv::Scalar(120, 60, 0));
  const struct { std::array<float, 3> light; float want; } cases[] = {
      {{200.0f, 100.0f, 0.0f}, 1.0f - 0.45f * 0.6f},  // red has no divisor: min of blue and green
      {{0.0f, 0.0f, 0.0f}, 1.0f},                     // none: full transmission
  };
  for (const auto& c : cases) {
    const cv::Mat t = uc.TransmissionMap(small, c.light);
    double lo = 0, hi = 0;
    cv::minMaxLoc(t, &lo, &hi);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    EXPECT_NEAR(lo, c.want, 1e-6);
    EXPECT_NEAR(hi, c.want, 1e-6);
  }
  // End to end: the brightest dark-channel pixel has no red at all, so the
  // estimated light has a red of 0; the corrected frame stays in range.
  cv::Mat frame(256, 256, CV_8UC3, cv::Scalar(90, 70, 0));
  frame(cv::Rect(100, 100, 40, 40)).setTo(cv::Scalar(250, 240, 0));
  uc.RemoveHaze(frame);
  std::array<float, 3> light{};
  uc.GetCorrectionState(nullptr, &light);
  EXPECT_EQ(light[2], 0.0f);
  EXPECT_GT(light[0], 0.0f);
}

TEST(UnderwaterStages, HazeRemovalRefinesTheTransmissionWithTheLibrarysGuidedFilter) {
  // A hazy scene with a sharp grey edge: the refined map is the image
  // library's guided filter of the raw transmission, steered by the grey
  // reduced image on its 0..255 scale.
  cv::Mat frame(256, 256, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const int base = x < 128 ? 60 : 170;
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(base + 40, base + 20, base / 2 + (y % 7));
    }
  }
  ulv::UnderwaterCorrectionCpuV2 uc(256, 256), peer(256, 256);
  cv::Mat got = frame.clone();
  uc.RemoveHaze(got);

  cv::Mat small, grey;
  cv::resize(frame, small, cv::Size(64, 64), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  std::array<float, 3> light{};
  cv::Mat dark_of_small;
  ulv::UnderwaterCorrectionBase::DarkChannel(small, dark_of_small);
  ASSERT_TRUE(peer.EstimateAtmosphericLight(small, grey, dark_of_small, &light));
  peer.UpdateLight(light);
  cv::Mat t = peer.TransmissionMap(small, light), guide;
  grey.convertTo(guide, CV_32F);
  ASSERT_EQ(ulv::isp::GuidedFilter(guide, t, t, 30, 0.01, 2, 65535).code, 0);
  cv::resize(t, t, frame.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat want = frame.clone();
  peer.RecoverScene(want, t);
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
}

TEST(UnderwaterStages, AtmosphericLightPicksTheFirstBrightestCandidate) {
  ulv::UnderwaterCorrectionCpuV2 uc(256, 256);
  cv::Mat small(40, 40, CV_8UC3, cv::Scalar(10, 10, 10));
  small.at<cv::Vec3b>(5, 7) = cv::Vec3b(200, 210, 220);
  small.at<cv::Vec3b>(20, 3) = cv::Vec3b(200, 210, 220);  // the same grey later: not taken
  small.at<cv::Vec3b>(5, 6) = cv::Vec3b(201, 209, 220);
  cv::Mat grey;
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  cv::Mat dark;
  ulv::UnderwaterCorrectionBase::DarkChannel(small, dark);
  std::array<float, 3> light{};
  ASSERT_TRUE(uc.EstimateAtmosphericLight(small, grey, dark, &light));
  const cv::Vec3b first = grey.at<uint8_t>(5, 6) >= grey.at<uint8_t>(5, 7) ? small.at<cv::Vec3b>(5, 6)
                                                                           : small.at<cv::Vec3b>(5, 7);
  EXPECT_EQ(light, (std::array<float, 3>{float(first[0]), float(first[1]), float(first[2])}));
  // Every candidate black: no light.
  const cv::Mat black(40, 40, CV_8UC3, cv::Scalar::all(0));
  cv::Mat black_grey(40, 40, CV_8UC1, cv::Scalar(0));
  EXPECT_FALSE(uc.EstimateAtmosphericLight(black, black_grey, black_grey, &light));
}

TEST(UnderwaterStages, CarriedLightIsSmoothed) {
  ulv::UnderwaterCorrectionCpuV2 uc(64, 64);
  uc.UpdateLight({100.0f, 120.0f, 140.0f});
  uc.UpdateLight({200.0f, 120.0f, 40.0f});
  std::array<float, 3> light{};
  uc.GetCorrectionState(nullptr, &light);
  EXPECT_FLOAT_EQ(light[0], 0.02f * 200 + 0.98f * 100);
  EXPECT_FLOAT_EQ(light[1], 120.0f);
  EXPECT_FLOAT_EQ(light[2], 0.02f * 40 + 0.98f * 140);
  // A light with one component 0 and another not counts as set.
  uc.SetCorrectionState(0.0f, {0.0f, 50.0f, 0.0f});
  uc.UpdateLight({100.0f, 100.0f, 100.0f});
  uc.GetCorrectionState(nullptr, &light);
  EXPECT_NEAR(light[0], 2.0f, 1e-5);
}

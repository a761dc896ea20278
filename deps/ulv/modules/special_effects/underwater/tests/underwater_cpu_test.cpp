// The CPU back-end end to end through the facade: pixel formats, alpha, the
// colour table with its strength, stills against video.
#include <gtest/gtest.h>

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "underwater/underwater_correction.h"
#include "underwater_test_support.h"

using namespace underwater_test;

namespace {

cv::Mat Correct(int format, const cv::Mat& frame, const std::string& table = "", float strength = 1.0f) {
  ulv::UnderwaterCorrection uc;
  EXPECT_EQ(uc.Open(frame.cols, frame.rows, ulv::CPU).code, 0);
  uc.SetPixelFormat(format);
  if (!table.empty()) EXPECT_EQ(uc.LoadLut(table).code, 0);
  uc.SetStrengthParams({strength, 0.5f});
  cv::Mat out;
  EXPECT_EQ(uc.ProcessImage(frame, out).code, 0);
  return out;
}

}  // namespace

TEST(UnderwaterCpu, RestoresRedAndKeepsFormatsAndAlpha) {
  const cv::Mat frame = Underwater(160, 120);
  const cv::Mat bgra = Correct(ulv::BGRA32, frame);
  ASSERT_EQ(bgra.type(), CV_8UC4);
  ASSERT_EQ(bgra.size(), frame.size());
  std::vector<cv::Mat> ch;
  cv::split(bgra, ch);
  EXPECT_EQ(cv::countNonZero(ch[3] != 255), 0);
  EXPECT_GT(cv::mean(bgra)[2], cv::mean(frame)[2] + 30);  // red restored
  EXPECT_LT(cv::mean(bgra)[0] - cv::mean(bgra)[2], cv::mean(frame)[0] - cv::mean(frame)[2]);  // cast reduced
  // RGBA frames give the same picture in their own order.
  const cv::Mat rgba = Correct(ulv::RGBA32, ToRgba(frame));
  EXPECT_EQ(MaxColourDiff(ToRgba(bgra), rgba), 0.0);
  cv::Mat bgr;
  cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
  const cv::Mat out24 = Correct(ulv::BGR24, bgr);
  EXPECT_EQ(out24.type(), CV_8UC3);
  EXPECT_EQ(MaxColourDiff(out24, bgra), 0.0);
}

TEST(UnderwaterCpu, TableAppliesWithTheStrength) {
  const cv::Mat frame = Underwater(128, 96);
  const cv::Mat plain = Correct(ulv::BGRA32, frame);
  // An identity table on the 16-node grid changes nothing; a table swapping
  // blue and red swaps them in the output; half strength lands half way.
  const std::string identity = WriteTable(17, IdentityMap), swap = WriteTable(17, SwapOuter);
  EXPECT_EQ(MaxColourDiff(Correct(ulv::BGRA32, frame, identity), plain), 0.0);
  const cv::Mat swapped = Correct(ulv::BGRA32, frame, swap);
  cv::Mat want;
  cv::cvtColor(plain, want, cv::COLOR_BGRA2RGBA);
  EXPECT_EQ(MaxColourDiff(swapped, want), 0.0);
  // Strength also scales the correction itself: compare with the same strength without a table.
  const cv::Mat half = Correct(ulv::BGRA32, frame, swap, 0.5f), half_plain = Correct(ulv::BGRA32, frame, "", 0.5f);
  const cv::Vec4b h = half.at<cv::Vec4b>(50, 60), p = half_plain.at<cv::Vec4b>(50, 60);
  EXPECT_NEAR(h[0], (p[0] + p[2]) / 2.0, 1.0);
  EXPECT_NEAR(h[2], (p[0] + p[2]) / 2.0, 1.0);
  std::remove(identity.c_str());
  std::remove(swap.c_str());
}

TEST(UnderwaterCpu, StillsStartFreshVideoCarriesTheState) {
  const cv::Mat frame = Underwater(128, 96, 1);
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(128, 96, ulv::CPU).code, 0);
  cv::Mat a, b;
  ASSERT_EQ(uc.ProcessImage(frame, a).code, 0);
  ASSERT_EQ(uc.ProcessImage(frame, b).code, 0);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  float e = 0;
  std::array<float, 3> light{};
  uc.GetCorrectionState(&e, &light);
  EXPECT_NE(e, 0.0f);
  EXPECT_GT(light[0], 0.0f);
  // Video from that state: identical frames keep it (within float rounding).
  cv::Mat v;
  ASSERT_EQ(uc.ProcessVideoFrame(frame, v).code, 0);
  float e2 = 0;
  std::array<float, 3> light2{};
  uc.GetCorrectionState(&e2, &light2);
  EXPECT_NEAR(e2, e, 1e-5);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(light2[c], light[c], 1e-3);
  EXPECT_LE(cv::norm(v, a, cv::NORM_INF), 1.0);
}

TEST(UnderwaterCpu, SkippedFramesComeBackAsTheyWent) {
  cv::Mat black(64, 64, CV_8UC4, cv::Scalar(0, 0, 30, 255));
  const cv::Mat out = Correct(ulv::BGRA32, black);
  EXPECT_EQ(cv::norm(out, black, cv::NORM_INF), 0.0);
}

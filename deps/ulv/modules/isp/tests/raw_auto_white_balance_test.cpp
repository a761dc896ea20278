#include <gtest/gtest.h>

#include <limits>

#include <opencv2/core/cuda.hpp>

#include "isp/white_balance/raw_auto_white_balance.h"
#include "isp_test_support.h"

namespace {

ulv::DngImageParams Record(float black = 0.f, float white = 4095.f) {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_RGGB;
  for (float& b : p.black_level) b = black;
  p.white_level = white;
  return p;
}

// An RGGB raw whose red and blue are `red` and `blue` times the green level
// above black, green varying over the image.
cv::Mat Scene(int rows, int cols, float red, float blue, int black = 0) {
  cv::Mat raw(rows, cols, CV_16UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const int green = 400 + ((x & ~1) * 7 + (y & ~1) * 3) % 1200;
      float v = static_cast<float>(green);
      if ((y & 1) == 0 && (x & 1) == 0) v = red * green;
      if ((y & 1) == 1 && (x & 1) == 1) v = blue * green;
      raw.at<uint16_t>(y, x) = static_cast<uint16_t>(v + black);
    }
  return raw;
}

TEST(RawAutoWhiteBalancing, GreyWorldRatiosOfAUniformCast) {
  ulv::isp::WBRatios n;
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(Scene(128, 160, 0.5f, 0.5f), Record(), n).code, 0);
  EXPECT_NEAR(n.r, 0.5f, 1e-3);
  EXPECT_EQ(n.g, 1.f);
  EXPECT_NEAR(n.b, 0.5f, 1e-3);
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(Scene(128, 160, 0.8f, 0.4f, 64), Record(64), n).code, 0);
  EXPECT_NEAR(n.r, 0.8f, 2e-3);
  EXPECT_NEAR(n.b, 0.4f, 2e-3);
}

TEST(RawAutoWhiteBalancing, OneRedderBlockAndSaturatedTilesAreLeftOut) {
  cv::Mat raw = Scene(128, 128, 0.5f, 0.5f);
  // Block (1, 2): rows 32-63, columns 64-95 three times as red.
  for (int y = 32; y < 64; y += 2)
    for (int x = 64; x < 96; x += 2) raw.at<uint16_t>(y, x) = static_cast<uint16_t>(raw.at<uint16_t>(y, x) * 3);
  // A saturated red sample drops its tile of block 0 alone.
  raw.at<uint16_t>(0, 0) = 4080 - 20;
  ulv::isp::WBRatios n;
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(raw, Record(), n).code, 0);
  EXPECT_NEAR(n.r, 0.5f, 2e-3);
}

TEST(RawAutoWhiteBalancing, OddSizesAndRowGapsReadOnlyWholeCellsOfTheView) {
  const cv::Mat raw = Scene(67, 83, 0.6f, 0.3f);
  // Around the view, samples that would change the estimate if they were read.
  const isp_test::Framed framed = isp_test::FrameIn(raw, 3000);
  ulv::isp::WBRatios from_view, from_even;
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(framed.view, Record(), from_view).code, 0);
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(raw(cv::Rect(0, 0, 82, 66)).clone(), Record(), from_even).code, 0);
  EXPECT_NEAR(from_view.r, 0.6f, 3e-3);
  EXPECT_NEAR(from_view.b, 0.3f, 3e-3);
  // The odd last row and column hold no whole cell, so the even part gives the same.
  EXPECT_FLOAT_EQ(from_view.r, from_even.r);
  EXPECT_FLOAT_EQ(from_view.b, from_even.b);
}

TEST(RawAutoWBApply, StretchesAndDividesEachColourByItsRatio) {
  const cv::Mat raw = Scene(64, 64, 0.5f, 0.25f, 64);
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawAutoWBApply(raw, out, Record(64)).code, 0);
  ulv::isp::WBRatios n;
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(raw, Record(64), n).code, 0);
  const float ratio[4] = {n.r, 1.f, 1.f, n.b};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int pos = 2 * (y & 1) + (x & 1);
      const double d = (4080.0 - 64) * ratio[pos] / 4080.0;
      const double f = (raw.at<uint16_t>(y, x) - 64) / d + 0.5;
      ASSERT_NEAR(out.at<uint16_t>(y, x), std::min(std::trunc(f), 4080.0), 1.0);
    }
  // After the balance red and blue sit at the green level.
  EXPECT_NEAR(out.at<uint16_t>(10, 10), out.at<uint16_t>(10, 11), 3);
  EXPECT_NEAR(out.at<uint16_t>(11, 11), out.at<uint16_t>(10, 11), 3);
}

TEST(RawAutoWhiteBalancing, Refusals) {
  static uint16_t data[16];
  const cv::cuda::GpuMat device(4, 4, CV_16UC1, data);
  ulv::isp::WBRatios n{7.f, 7.f, 7.f};
  {
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::RawAutoWhiteBalancing(device, Record(), n).code, -3);
    EXPECT_EQ(log.Text(), "");
  }
  {
    isp_test::LogCapture log;
    const cv::UMat umat(4, 4, CV_16UC1);
    EXPECT_EQ(ulv::isp::RawAutoWhiteBalancing(umat, Record(), n).code, -3);
    EXPECT_NE(log.Text().find("ulv: unsupported data type."), std::string::npos);
  }
  ulv::DngImageParams unknown = Record();
  unknown.raw_type = 11;
  EXPECT_EQ(ulv::isp::RawAutoWhiteBalancing(cv::Mat(16, 16, CV_16UC1, cv::Scalar(5)), unknown, n).code, -10);
  EXPECT_EQ(ulv::isp::RawAutoWhiteBalancing(cv::Mat(16, 16, CV_8UC1), Record(), n).code, -10);
  EXPECT_EQ(n.r, 7.f);
  cv::Mat out(2, 2, CV_16UC1, cv::Scalar(3));
  EXPECT_EQ(ulv::isp::RawAutoWBApply(device, out, Record()).code, -10);
  EXPECT_EQ(cv::countNonZero(out != 3), 0);
  // Levels that are no numbers or out of the 16-bit range have no integer to
  // truncate to; the stretch of the apply step also needs a range above black.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat raw(16, 16, CV_16UC1, cv::Scalar(500));
  for (const auto& [black, white] : {std::pair<float, float>{nan, 4095.f}, {64.f, nan}, {-1.f, 4095.f},
                                     {64.f, 1e10f}}) {
    ulv::DngImageParams bad = Record();
    bad.black_level[1] = black;
    bad.white_level = white;
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::RawAutoWhiteBalancing(raw, bad, n).code, -10) << black << " " << white;
    EXPECT_EQ(ulv::isp::RawAutoWBApply(raw, out, bad).code, -10) << black << " " << white;
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: invalid black or white level."), 2);
  }
  ulv::DngImageParams no_range = Record();
  no_range.black_level[3] = 4085.f;  // above the white level rounded down, 4080
  no_range.white_level = 4095.f;
  EXPECT_EQ(ulv::isp::RawAutoWBApply(raw, out, no_range).code, -10);
  EXPECT_EQ(n.r, 7.f);
  EXPECT_EQ(cv::countNonZero(out != 3), 0);
  // Every tile near saturation: nothing measured, ratios of 1.
  ASSERT_EQ(ulv::isp::RawAutoWhiteBalancing(cv::Mat(64, 64, CV_16UC1, cv::Scalar(4095)), Record(), n).code, 0);
  EXPECT_FLOAT_EQ(n.r, 1.f);
  EXPECT_FLOAT_EQ(n.b, 1.f);
}

}  // namespace

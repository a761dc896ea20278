/*
 * Checks white balance on 16-bit BGR images: an analysis step measures the red and blue shares of
 * green, and the apply steps divide the channels by these ratios and clamp to the given maximum.
 * Synthetic images with shares known in advance let the measured ratios be compared with exact
 * figures. The plain and the underwater apply step share one signature; the underwater one also
 * blends dark samples and limits strong colours. The other tests pin return codes, log texts and
 * outputs that must stay as they were on refusal.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include <opencv2/core/cuda.hpp>

#include "isp/white_balance/bgr_auto_white_balance.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::WBRatios;

// Green varying over the image, red and blue the given shares of it.
cv::Mat Cast(int rows, int cols, float red, float blue) {
  cv::Mat image(rows, cols, CV_16UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      // Green runs from 800 to 3199, so with shares up to 1 no sample reaches the saturation limit
      // 4095 - 24 = 4071. Red and blue are cut to whole counts, so the ratios are compared with a
      // tolerance.
      const float g = static_cast<float>(800 + (x * 5 + y * 11) % 2400);
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<uint16_t>(blue * g), static_cast<uint16_t>(g),
                                            static_cast<uint16_t>(red * g));
    }
  return image;
}

TEST(BgrAutoWB, RatiosOfAUniformCastAndTheirApplication) {
  const cv::Mat image = Cast(256, 320, 0.5f, 0.25f);
  WBRatios ratios;
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(image, 4095, ratios).code, 0);
  EXPECT_NEAR(ratios.r, 0.5f, 1e-3);
  EXPECT_EQ(ratios.g, 1.f);
  EXPECT_NEAR(ratios.b, 0.25f, 1e-3);
  cv::Mat out;
  ASSERT_EQ(ulv::isp::BgrAutoWB(image, out, 65535).code, 0);
  const cv::Vec3w p = out.at<cv::Vec3w>(100, 100);
  // At (100, 100) green is 800 + 1600 = 2400, blue 600 and red 1200; dividing by 0.25 and 0.5
  // brings both back to 2400. A count lost to truncation grows up to fourfold in blue, hence the
  // margin of 6.
  EXPECT_NEAR(p[0], p[1], 6);
  EXPECT_NEAR(p[2], p[1], 6);
}

TEST(BgrAutoWB, TheMostExtremeCellsAndSaturatedBlocksAreLeftOut) {
  cv::Mat image = Cast(256, 256, 0.5f, 0.25f);
  // Cell (1, 2) much redder.
  cv::Mat cell = image(cv::Rect(128, 64, 64, 64));
  // The cell shares its pixels with the image, so red equals green in one of the sixteen 64 x 64
  // cells. A plain mean over the cells would give about 0.53 for red, far outside the tolerance of
  // 1e-3.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) cell.at<cv::Vec3w>(y, x)[2] = cell.at<cv::Vec3w>(y, x)[1];
  // One sample at max - 24 drops its block; at max - 25 it is still read.
  image.at<cv::Vec3w>(0, 0)[2] = 4095 - 24;
  WBRatios ratios;
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(image, 4095, ratios).code, 0);
  EXPECT_NEAR(ratios.r, 0.5f, 1e-3);
  EXPECT_NEAR(ratios.b, 0.25f, 1e-3);
}

TEST(BgrAutoWB, RowGapsAreHonouredOnReadAndWrite) {
  const cv::Mat image = Cast(75, 101, 0.6f, 0.3f);
  // The frame around the view would pull the ratios if it were read.
  const isp_test::Framed in = isp_test::FrameIn(image, 4000, 9);
  WBRatios from_view, from_dense;
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(in.view, 4095, from_view).code, 0);
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(image, 4095, from_dense).code, 0);
  EXPECT_FLOAT_EQ(from_view.r, from_dense.r);
  EXPECT_FLOAT_EQ(from_view.b, from_dense.b);
  for (bool underwater : {false, true}) {
    // The output view already has the right size and type, so the result has to land inside the
    // frame and leave the surrounding 17s alone.
    isp_test::Framed out = isp_test::FrameIn(cv::Mat(75, 101, CV_16UC3, cv::Scalar::all(0)), 17);
    cv::Mat dense;
    const auto apply = underwater ? ulv::isp::UnderwaterAutoWBApply : ulv::isp::BgrAutoWBApply;
    // Both calls use the same ratios, so a difference can only come from stepping through the
    // rows.
    ASSERT_EQ(apply(in.view, out.view, 4095, from_dense).code, 0);
    ASSERT_EQ(apply(image, dense, 4095, from_dense).code, 0);
    EXPECT_EQ(cv::countNonZero(cv::Mat(out.view != dense).reshape(1)), 0) << underwater;
    EXPECT_TRUE(isp_test::FrameUntouched(out, 17)) << underwater;
  }
}

TEST(BgrAutoWB, SmallImagesAndSaturation) {
  // Fewer than 8 rows: no whole block, every sum stays at its start value.
  WBRatios ratios;
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(Cast(7, 300, 0.5f, 0.5f), 4095, ratios).code, 0);
  EXPECT_FLOAT_EQ(ratios.r, 1.f);
  EXPECT_FLOAT_EQ(ratios.b, 1.f);
  // With a maximum of 20 the saturation limit is 20 - 24 = -4, below every sample: no block is
  // left and the ratios fall back to 1.
  ASSERT_EQ(ulv::isp::BgrAutoWBAnalyze(Cast(64, 64, 0.5f, 0.5f), 20, ratios).code, 0);
  EXPECT_FLOAT_EQ(ratios.r, 1.f);
  // Unit ratios copy, clamped to the maximum; a gain above 1 saturates there.
  const cv::Mat image(2, 2, CV_16UC3, cv::Scalar(100, 3000, 5000));
  cv::Mat out;
  ASSERT_EQ(ulv::isp::BgrAutoWBApply(image, out, 4095, WBRatios{}).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(1, 1), cv::Vec3w(100, 3000, 4095));
  // Green 3000 / 0.5 = 6000, which stops at 4095.
  ASSERT_EQ(ulv::isp::BgrAutoWBApply(image, out, 4095, WBRatios{1.f, 0.5f, 1.f}).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(1, 1)[1], 4095);
}

TEST(UnderwaterAutoWBApply, DarkSamplesBlendAndBrightColoursTurnTowardsGrey) {
  const WBRatios ratios{0.5f, 1.f, 0.8f};
  const cv::Mat image = (cv::Mat_<cv::Vec3w>(1, 4) << cv::Vec3w(0, 0, 0), cv::Vec3w(800, 1000, 600),
                         cv::Vec3w(20, 20, 20), cv::Vec3w(3000, 3000, 3000));
  cv::Mat out;
  ASSERT_EQ(ulv::isp::UnderwaterAutoWBApply(image, out, 4095, ratios).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 0));
  // Above max / 100 the gain is the plain one: 1000, 1000, 1200 lie within 1.5 x 1000.
  EXPECT_EQ(out.at<cv::Vec3w>(0, 1), cv::Vec3w(1000, 1000, 1200));
  // 20 is below 40: ((40 - 20) * 20) / 40 + 20 * 25 / 40 = 10 + 12.5 for blue.
  EXPECT_EQ(out.at<cv::Vec3w>(0, 2)[0], 22);
  // Red 6000 exceeds the limit 4095: the chroma (t, u) shrinks by k, the sum stays.
  const double b = 3750, g = 3000, r = 6000, cb = 3750, cg = 3000, cr = 4095;
  const double t = 2 * b - r - g, u = (r - g) * 1.732058, ct = 2 * cb - cr - cg, cu = (cr - cg) * 1.732058;
  const double k = 1 - std::pow(1 - std::sqrt((ct * ct + cu * cu) / (t * t + u * u)), 2);
  const double sum = b + g + r;
  // With k about 0.589 the channels become 3956, 3514 and 5280, which still add up to 12750; only
  // then is red cut to 4095.
  const double expected[3] = {k * t / 3 + sum / 3, sum / 3 - k * t / 6 - k * u / 3.464116,
                              std::min(4095.0, k * u / 3.464116 + sum / 3 - k * t / 6)};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.at<cv::Vec3w>(0, 3)[c], expected[c], 2.0) << c;
  EXPECT_LT(expected[0] + expected[1], 8000.0);

  // Equal gains take all channels to 6000. t and u are then both 0 and the ratio inside k would be
  // 0 / 0, yet the result must be a plain clamp.
  const cv::Mat grey(1, 1, CV_16UC3, cv::Scalar(3000, 3000, 3000));
  ASSERT_EQ(ulv::isp::UnderwaterAutoWBApply(grey, out, 4095, WBRatios{0.5f, 0.5f, 0.5f}).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(0, 0), cv::Vec3w(4095, 4095, 4095));
}

TEST(BgrAutoWB, Refusals) {
  cv::Mat out;
  {
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::BgrAutoWB(cv::Mat(8, 8, CV_8UC3), out, 255).code, -10);
    EXPECT_NE(log.Text().find("ulv: input is invalid"), std::string::npos);
    EXPECT_TRUE(out.empty());
  }
  {
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::BgrAutoWBApply(cv::Mat(), out, 255, WBRatios{}).code, -10);
    EXPECT_NE(log.Text().find("ulv: invalid input."), std::string::npos);
  }
  static uint16_t data[12];
  // The matrix header wraps a host array of 2 x 2 x 3 samples, so the test needs no device memory.
  cv::cuda::GpuMat device(2, 2, CV_16UC3, data);
  isp_test::LogCapture log;
  WBRatios ratios;
  EXPECT_EQ(ulv::isp::BgrAutoWBAnalyze(device, 255, ratios).code, -10);
  EXPECT_EQ(ulv::isp::UnderwaterAutoWBApply(device, out, 255, ratios).code, -10);
  EXPECT_EQ(log.Text(), "");
}

// Ratios that cannot divide a channel give no balance: both apply steps
// refuse them and leave the output as it was.
TEST(BgrAutoWB, RatiosThatCannotDivideAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero, no number, negative and infinite, spread over the three channels so that each one's
  // check is exercised.
  const WBRatios cases[] = {{0.f, 1.f, 1.f}, {1.f, nan, 1.f}, {1.f, 1.f, -0.5f},
                            {std::numeric_limits<float>::infinity(), 1.f, 1.f}};
  const cv::Mat image(8, 8, CV_16UC3, cv::Scalar::all(900));
  for (const WBRatios& r : cases) {
    // The 7s are a marker: a sample written before the refusal would show up in the count below.
    cv::Mat plain(8, 8, CV_16UC3, cv::Scalar::all(7)), underwater(8, 8, CV_16UC3, cv::Scalar::all(7));
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::BgrAutoWBApply(image, plain, 4095, r).code, -10) << r.r << " " << r.g << " " << r.b;
    EXPECT_EQ(ulv::isp::UnderwaterAutoWBApply(image, underwater, 4095, r).code, -10);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: invalid ratios."), 2);
    EXPECT_EQ(cv::countNonZero(plain.reshape(1) != 7) + cv::countNonZero(underwater.reshape(1) != 7), 0);
  }
}

}  // namespace

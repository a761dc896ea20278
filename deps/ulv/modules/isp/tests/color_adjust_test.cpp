/*
 * Checks three colour corrections on BGR images: highlight recovery on 16-bit data, and a
 * saturation boost and a purple fringe fix that change 8-bit data in place. Small cases with
 * worked-out results stand next to random images, where only properties are checked, such as a
 * kept channel sum or a kept maximum. Refusals are told apart by return code, by log text or its
 * absence, and by outputs that must not change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core/cuda.hpp>

#include "isp/color/highlight_recovery.h"
#include "isp/color/vibrance.h"
#include "isp_test_support.h"

namespace {

using namespace ulv::isp;

TEST(HighlightRecovery, RepairsClippedBlueOrRedAndKeepsBrightness) {
  struct Case {
    cv::Vec3w in;
    uint16_t clip;
    cv::Vec3w out;
  };
  // In the first case the mean is 43333 and each channel keeps about 88 % of its distance from it:
  // blue goes from -13333 to -11743, giving 31590. The sum stays 130000, and red may remain above
  // the clip level.
  const Case cases[] = {
      {{30000, 40000, 60000}, 50000, {31590, 40398, 58012}},  // red clipped
      {{1000, 5000, 1000}, 4000, {1000, 5000, 1000}},         // only green above the clip level
      {{60000, 60000, 60000}, 50000, {60000, 60000, 60000}},  // grey keeps its channels
      {{20000, 30000, 40000}, 65535, {20000, 30000, 40000}},
  };
  for (const Case& c : cases) {
    const cv::Vec3w got = color::RecoverHighlightPixel(c.in, c.clip);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.out[k], 1) << k;
  }
  // Any clipped pixel: the sum of its channels survives up to rounding.
  const cv::Mat image = isp_test::RandomImage(40, 40, CV_16UC3, 0, 60000);
  cv::Mat out;
  ASSERT_EQ(HighlightRecovery(image, out, 45000).code, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const cv::Vec3w a = image.at<cv::Vec3w>(y, x), b = out.at<cv::Vec3w>(y, x);
      // A channel stopped at 0 or 65535 breaks the sum, so such pixels are left out. The margin of
      // 2 covers the rounding of three channels.
      const bool in_range = b[0] > 0 && b[1] > 0 && b[2] > 0 && b[0] < 65535 && b[1] < 65535 && b[2] < 65535;
      if (in_range) EXPECT_NEAR(a[0] + a[1] + a[2], b[0] + b[1] + b[2], 2);
    }
  // In place gives the same.
  cv::Mat same = image.clone();
  ASSERT_EQ(HighlightRecovery(same, same, 45000).code, 0);
  EXPECT_EQ(cv::norm(same, out, cv::NORM_INF), 0.0);
}

TEST(HighlightRecovery, RefusesAndReports) {
  {
    isp_test::LogCapture log;
    cv::Mat out;
    // An odd size is only reported; the image is still processed and the call succeeds.
    ASSERT_EQ(HighlightRecovery(cv::Mat(3, 3, CV_16UC3, cv::Scalar::all(7)), out, 100).code, 0);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: odd size"), 1);
    EXPECT_EQ(out.size(), cv::Size(3, 3));
  }
  cv::Mat out(2, 2, CV_16UC3, cv::Scalar::all(5));
  for (const cv::Mat& bad : {cv::Mat(4, 4, CV_16UC1), cv::Mat()}) {
    isp_test::LogCapture log;
    EXPECT_EQ(HighlightRecovery(bad, out, 100).code, -10);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: invalid input"), 1);
  }
  isp_test::LogCapture log;
  // An empty device matrix gives -3 and not the -10 of an empty host matrix: the container kind is
  // decided before the content.
  EXPECT_EQ(HighlightRecovery(cv::cuda::GpuMat(), out, 100).code, -3);
  cv::cuda::GpuMat device_out;
  EXPECT_EQ(HighlightRecovery(cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(9)), device_out, 100).code, -3);
  EXPECT_TRUE(device_out.empty());
  EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: only support CPU"), 2);
  // One check at the end covers all refused calls above that were given this output.
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
}

TEST(Vibrance, BoostsModerateColourAndSparesTheRest) {
  struct Case {
    cv::Vec3b in;
    int amount;
    cv::Vec3b out;
  };
  // The largest channel stays and the others move away from it: 100 drops to 41 beside 200.
  // Amounts of 0 and below change nothing.
  const Case cases[] = {
      {{100, 100, 200}, 100, {41, 41, 200}},
      {{100, 100, 200}, 0, {100, 100, 200}},
      {{100, 100, 200}, -50, {100, 100, 200}},
      {{90, 90, 90}, 100, {90, 90, 90}},     // grey
      {{0, 0, 255}, 100, {0, 0, 255}},       // fully saturated: nothing below the others to move
      {{230, 240, 250}, 100, {230, 240, 250}},  // too bright: no brightness weight
  };
  for (const Case& c : cases) {
    cv::Mat image(1, 1, CV_8UC3, cv::Scalar(c.in[0], c.in[1], c.in[2]));
    ASSERT_EQ(Saturation(image, c.amount).code, 0);
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), c.out) << c.amount;
  }
  // Saturation never falls.
  cv::Mat image = isp_test::RandomImage(30, 30, CV_8UC3, 0, 255), before = image.clone();
  ASSERT_EQ(Saturation(image, 60).code, 0);
  for (int i = 0; i < 900; ++i) {
    const cv::Vec3b a = before.at<cv::Vec3b>(i / 30, i % 30), b = image.at<cv::Vec3b>(i / 30, i % 30);
    const int mx = std::max({a[0], a[1], a[2]});
    // With the maximum fixed and the minimum not rising, (max - min) / max cannot fall.
    EXPECT_EQ(std::max({b[0], b[1], b[2]}), mx);
    EXPECT_LE(std::min({b[0], b[1], b[2]}), std::min({a[0], a[1], a[2]}));
  }
}

TEST(PurpleFringe, PullsPurpleNextToBlueHighlightsTowardsGreen) {
  // A blue highlight with a purple fringe beside it, in front of a grey wall.
  cv::Mat image(12, 12, CV_8UC3, cv::Scalar(120, 120, 120));
  image(cv::Rect(0, 0, 6, 12)).setTo(cv::Scalar(250, 240, 235));
  // Columns 6 and 7 have blue and red well above green; the highlight on their left has red below
  // green and so does not count as purple.
  image(cv::Rect(6, 0, 2, 12)).setTo(cv::Scalar(200, 100, 180));
  const cv::Mat before = image.clone();
  ASSERT_EQ(BgrPurpleFringeFix(image).code, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const cv::Vec3b a = before.at<cv::Vec3b>(y, x), b = image.at<cv::Vec3b>(y, x);
      EXPECT_EQ(a[1], b[1]);
      EXPECT_GE(b[0], b[1]);
      // Red may come down to green but not below it; where it already was below, as in the
      // highlight, it keeps its value.
      EXPECT_GE(b[2], std::min(a[2], b[1]));
      // A visible change is demanded only of the column touching the highlight; column 7 just has
      // to keep the bounds above.
      if (x == 6) {
        EXPECT_LT(b[0], a[0]);
        EXPECT_LT(b[2], a[2]);
      }
      if (x >= 8 || a[0] <= a[1] || a[2] <= a[1]) EXPECT_EQ(a, b) << y << "," << x;
    }
  // Without blue near saturation nothing changes.
  cv::Mat dim = isp_test::RandomImage(10, 10, CV_8UC3, 0, 229), dim_before = dim.clone();
  ASSERT_EQ(BgrPurpleFringeFix(dim).code, 0);
  EXPECT_EQ(cv::norm(dim, dim_before, cv::NORM_INF), 0.0);
}

TEST(ColourAdjustments, RefuseOtherThanEightBitBgr) {
  // Taken by value because both functions need a modifiable matrix, and list elements are const.
  for (cv::Mat bad : {cv::Mat(4, 4, CV_16UC3), cv::Mat()}) {
    isp_test::LogCapture log;
    EXPECT_EQ(Saturation(bad, 50).code, -10);
    EXPECT_EQ(BgrPurpleFringeFix(bad).code, -10);
    // Unlike highlight recovery, these two refuse without a log message.
    EXPECT_TRUE(log.Text().empty());
  }
}

}  // namespace

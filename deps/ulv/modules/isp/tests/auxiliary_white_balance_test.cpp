#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/core/cuda.hpp>

#include "isp/curve/histogram.h"
#include "isp/white_balance/auxiliary_white_balance.h"
#include "isp_test_support.h"

namespace {

TEST(BgrGrayWorldWB, GainsFromTheTilesInsideTheMargin) {
  cv::Mat image(320, 320, CV_16UC3, cv::Scalar(500, 1000, 2000));
  // Outside the margin: ignored.
  image.rowRange(0, 128).setTo(cv::Scalar(3000, 100, 100));
  ASSERT_EQ(ulv::isp::BgrGrayWorldWB(image, 4095).code, 0);
  EXPECT_EQ(image.at<cv::Vec3w>(200, 200), cv::Vec3w(1000, 1000, 1000));

  // A tile with one value at W - 24 is dropped, at W - 25 accepted.
  for (int value : {4080 - 24, 4080 - 25}) {
    cv::Mat m(272, 272, CV_16UC3, cv::Scalar(1000, 1000, 1000));
    m(cv::Rect(128, 128, 8, 8)).setTo(cv::Scalar(2000, 1000, 1000));
    m.at<cv::Vec3w>(130, 130)[0] = static_cast<uint16_t>(value);
    ASSERT_EQ(ulv::isp::BgrGrayWorldWB(m, 4095).code, 0);
    const bool accepted = value == 4080 - 25;
    // The 8 x 8 tile at (128, 128) is the only one: accepted, its blue halves the blue gain.
    EXPECT_EQ(m.at<cv::Vec3w>(200, 200)[0] < 1000, accepted) << value;
  }
}

TEST(BgrGrayWorldWB, NoTileKeepsUnitGainsAndTruncatesToWhite) {
  cv::Mat image(256, 400, CV_16UC3, cv::Scalar(100, 200, 5000));
  ASSERT_EQ(ulv::isp::BgrGrayWorldWB(image, 4095).code, 0);
  EXPECT_EQ(image.at<cv::Vec3w>(0, 0), cv::Vec3w(100, 200, 4080));
  static uint16_t data[12];
  cv::cuda::GpuMat device(2, 2, CV_16UC3, data);
  EXPECT_EQ(ulv::isp::BgrGrayWorldWB(device, 4095).code, -2);
}

TEST(StretchLevels, PercentilesMapOntoTheLevels) {
  cv::Mat image(100, 100, CV_16UC3);
  for (int i = 0; i < 10000; ++i) image.at<cv::Vec3w>(i / 100, i % 100) = cv::Vec3w::all(1000 + i / 5);
  image.at<cv::Vec3w>(0, 0) = cv::Vec3w::all(0);
  ulv::isp::internal::StretchLevels(image, 0.01f, 0.99f, 4096);
  // The 1 % point (about 1020) goes to 0, the 99 % point (about 2980) to about 4094.
  EXPECT_EQ(image.at<cv::Vec3w>(1, 0)[0], 0);
  EXPECT_NEAR(image.at<cv::Vec3w>(99, 0)[2], 4094, 3);
  EXPECT_NEAR(image.at<cv::Vec3w>(50, 0)[1], (2000 - 1020) * 4094.0 / (2980 - 1020), 8);
  EXPECT_EQ(image.at<cv::Vec3w>(0, 0)[0], 0);  // 0 clamps to the low point
}

// A low point of 0 is the darkest counted value (bin 1): the channel is
// stretched from there, not left alone.
TEST(StretchLevels, LowPointZeroStretchesFromTheFirstBin) {
  cv::Mat image(1, 4, CV_16UC3);
  const uint16_t values[] = {1, 2, 3, 4};
  for (int x = 0; x < 4; ++x) image.at<cv::Vec3w>(0, x) = cv::Vec3w::all(values[x]);
  ulv::isp::internal::StretchLevels(image, 0.f, 1.f, 8);
  // lo 1, hi 7: scale 6 / (6 + 1e-6), so 1, 2, 3, 4 become 0, 0, 1, 2.
  const uint16_t expected[] = {0, 0, 1, 2};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(image.at<cv::Vec3w>(0, x)[1], expected[x]) << x;
}

ulv::DngImageParams Record() {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_GRBG;
  for (float& b : p.black_level) b = 64;
  p.white_level = 4095;
  return p;
}

// GRBG: green at (0,0) and (1,1), red (0,1), blue (1,0).
cv::Mat Raw(int size, int green, int red, int blue) {
  cv::Mat raw(size, size, CV_16UC1);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      raw.at<uint16_t>(y, x) = static_cast<uint16_t>(((y ^ x) & 1) == 0 ? green : ((y & 1) == 0 ? red : blue));
  return raw;
}

TEST(RawNeutralEstimators, HalfLevelColoursGiveHalfRatios) {
  const cv::Mat raw = Raw(320, 64 + 1000, 64 + 500, 64 + 500);
  float n[3];
  ASSERT_EQ(ulv::isp::internal::RawAutoWBTileMeans(raw, Record(), n).code, 0);
  EXPECT_NEAR(n[0], 0.5f, 1e-6);
  EXPECT_EQ(n[1], 1.f);
  EXPECT_NEAR(n[2], 0.5f, 1e-6);
  // Clipped greens with equal red and blue: s = 1 keeps {0.5, 1, 0.5}.
  cv::Mat clipped = raw.clone();
  for (int y = 150; y < 160; y += 2)
    for (int x = 150; x < 160; x += 2) {
      clipped.at<uint16_t>(y, x) = clipped.at<uint16_t>(y + 1, x + 1) = 4080;
      clipped.at<uint16_t>(y, x + 1) = clipped.at<uint16_t>(y + 1, x) = 3000;
    }
  ASSERT_EQ(ulv::isp::internal::RawAutoWBClippedGreen(clipped, Record(), n).code, 0);
  EXPECT_NEAR(n[0], 0.5f, 1e-6);
  EXPECT_NEAR(n[2], 0.5f, 1e-6);
}

// Half-level red and blue everywhere (v = w = 0.5), 321 columns so that the margin region ends on an odd
// column; green-clipped cells at (160, 160) in full and at (160, 192) cut off to its first column.
TEST(RawNeutralEstimators, ClippedGreenCellsSetTheRedToBlueRatio) {
  struct Case {
    const char* name;
    int full_red, full_blue, cut_blue;
    float neutral0, neutral2;
  };
  const Case cases[] = {
      // s = 500 / (500 + 200): the cut-off cell adds its blue.
      {"cut-off cell counts", 500, 500, 200, 0.44309f, 0.54065f},
      // s = 0 / 500 = 0: a red sum of 0 is a measurement.
      {"no red above black", 0, 500, 0, 0.25f, 0.5f},
  };
  for (const Case& c : cases) {
    cv::Mat raw(320, 321, CV_16UC1);
    for (int y = 0; y < raw.rows; ++y)
      for (int x = 0; x < raw.cols; ++x) raw.at<uint16_t>(y, x) = ((y ^ x) & 1) == 0 ? 64 + 1000 : 64 + 500;
    raw.at<uint16_t>(160, 160) = raw.at<uint16_t>(161, 161) = 4080;
    raw.at<uint16_t>(160, 161) = static_cast<uint16_t>(64 + c.full_red);
    raw.at<uint16_t>(161, 160) = static_cast<uint16_t>(64 + c.full_blue);
    raw.at<uint16_t>(160, 192) = 4080;
    raw.at<uint16_t>(161, 192) = static_cast<uint16_t>(64 + c.cut_blue);
    float n[3];
    ASSERT_EQ(ulv::isp::internal::RawAutoWBClippedGreen(raw, Record(), n).code, 0) << c.name;
    EXPECT_NEAR(n[0], c.neutral0, 1e-4) << c.name;
    EXPECT_EQ(n[1], 1.f) << c.name;
    EXPECT_NEAR(n[2], c.neutral2, 1e-4) << c.name;
  }
}

TEST(RawNeutralEstimators, NoAcceptedTileGivesUnitRatiosInsteadOfDividingByZero) {
  struct Case {
    const char* name;
    cv::Mat raw;
  };
  const Case cases[] = {
      {"saturated", cv::Mat(320, 320, CV_16UC1, cv::Scalar(4095))},
      {"black", cv::Mat(320, 320, CV_16UC1, cv::Scalar(64))},
      {"inside the margin only", cv::Mat(200, 200, CV_16UC1, cv::Scalar(1000))},
  };
  for (const Case& c : cases) {
    for (bool clipped_green : {false, true}) {
      float n[3] = {7.f, 7.f, 7.f};
      isp_test::LogCapture log;
      const ulv::aError result = clipped_green ? ulv::isp::internal::RawAutoWBClippedGreen(c.raw, Record(), n)
                                               : ulv::isp::internal::RawAutoWBTileMeans(c.raw, Record(), n);
      EXPECT_EQ(result.code, 0) << c.name;
      EXPECT_EQ(n[0], 1.f) << c.name;
      EXPECT_EQ(n[1], 1.f) << c.name;
      EXPECT_EQ(n[2], 1.f) << c.name;
      EXPECT_NE(log.Text().find("neutral kept at 1"), std::string::npos) << c.name;
    }
  }
  // Tiles measured but no clipped-green cell: the tile ratios stand.
  float n[3];
  ASSERT_EQ(ulv::isp::internal::RawAutoWBClippedGreen(Raw(320, 1064, 864, 464), Record(), n).code, 0);
  EXPECT_NEAR(n[0], 0.8f, 1e-5);
  EXPECT_NEAR(n[2], 0.4f, 1e-5);
}

// What the auxiliary functions cannot work on: other containers, images
// without pixels, levels that are no numbers, and bin counts beyond 16 bits.
TEST(AuxiliaryWhiteBalance, RefusesWhatItCannotMeasure) {
  {
    isp_test::LogCapture log;
    cv::UMat umat(4, 4, CV_16UC3);
    EXPECT_EQ(ulv::isp::BgrGrayWorldWB(umat, 4095).code, -3);
    EXPECT_NE(log.Text().find("ulv: unsupported data type."), std::string::npos);
  }
  cv::Mat no_rows(0, 5, CV_16UC3);
  EXPECT_EQ(ulv::isp::BgrGrayWorldWB(no_rows, 4095).code, -10);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat raw = Raw(320, 1064, 564, 564);
  for (const auto& [black, white] : {std::pair<float, float>{nan, 4095.f}, {64.f, nan}, {-3.f, 4095.f},
                                     {64.f, 1e12f}}) {
    ulv::DngImageParams bad = Record();
    bad.black_level[2] = black;
    bad.white_level = white;
    for (bool clipped_green : {false, true}) {
      float n[3] = {7.f, 7.f, 7.f};
      isp_test::LogCapture log;
      const ulv::aError result = clipped_green ? ulv::isp::internal::RawAutoWBClippedGreen(raw, bad, n)
                                               : ulv::isp::internal::RawAutoWBTileMeans(raw, bad, n);
      EXPECT_EQ(result.code, -10) << black << " " << white;
      EXPECT_NE(log.Text().find("ulv: invalid black or white level."), std::string::npos);
      EXPECT_EQ(n[0], 7.f);
    }
  }
  cv::Mat image(4, 4, CV_16UC3, cv::Scalar::all(900));
  ulv::isp::internal::StretchLevels(image, 0.01f, 0.99f, 1 << 30);
  EXPECT_EQ(cv::countNonZero(image.reshape(1) != 900), 0);
}

TEST(HistogramPlot, BarsRiseFromTheBottomRow) {
  ulv::isp::Histogram h;
  h.Allocate(2, true);
  h.bins[0] = 500;
  h.bins[1] = 250;
  const cv::Mat chart = h.Plot();
  ASSERT_EQ(chart.size(), cv::Size(1000, 1000));
  EXPECT_EQ(chart.at<uint8_t>(0, 10), 0);
  EXPECT_EQ(chart.at<uint8_t>(1, 10), 255);
  EXPECT_EQ(chart.at<uint8_t>(500, 990), 0);
  EXPECT_EQ(chart.at<uint8_t>(501, 990), 255);
  EXPECT_EQ(chart.at<uint8_t>(999, 990), 255);
}

}  // namespace

/*
 * Checks the histogram builders for images and raw frames against OpenCV's calcHist, and the
 * percentile searches against a four-bin histogram worked out by hand. CalcHist produces the
 * expected counts and BinsOf copies the result out for comparison. Refused inputs are covered too,
 * including whether the caller's histogram is reset or left alone, which depends on the reason for
 * the refusal.
 */
#include <gtest/gtest.h>

#include <limits>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "isp/common/dng_image_params.h"
#include "isp/curve/histogram.h"
#include "isp/white_balance/fixed_white_balance.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::Histogram;

// OpenCV's histogram of the samples (every channel) in bins of `width` values from 0.
std::vector<uint32_t> CalcHist(const cv::Mat& image, int bins, int width) {
  std::vector<uint32_t> out(bins, 0);
  // One column with a row per sample, so that all channels fall into a single histogram. The range
  // below is half open: samples at or above bins * width are not counted.
  const cv::Mat flat = image.reshape(1, image.rows * image.cols * image.channels());
  cv::Mat samples;
  flat.convertTo(samples, CV_32F);
  cv::Mat hist;
  const int channels[] = {0};
  const float range[] = {0.f, static_cast<float>(bins * width)};
  const float* ranges[] = {range};
  cv::calcHist(&samples, 1, channels, cv::Mat(), hist, 1, &bins, ranges, true);
  for (int i = 0; i < bins; ++i) out[i] = static_cast<uint32_t>(hist.at<float>(i));
  return out;
}

std::vector<uint32_t> BinsOf(const Histogram& h) { return std::vector<uint32_t>(h.bins, h.bins + h.bin_count); }

TEST(ShiftHistogram, EqualsCalcHistWithItsBinWidth) {
  struct Case {
    uint16_t max_value;
    int bins;
    int width;
  };
  // The width is the smallest power of two that keeps the bins to 8192 at most, and the count is
  // maximum / width + 1: 65535 / 8 + 1 = 8192, and 8192 / 2 + 1 = 4097. Only the 1023 row has
  // samples above its maximum.
  const Case cases[] = {{8191, 8192, 1}, {8192, 4097, 2}, {16383, 8192, 2}, {65535, 8192, 8}, {1023, 1024, 1}};
  const cv::Mat image = isp_test::RandomImage(50, 70, CV_16UC1, 0, 8191);
  for (const Case& c : cases) {
    Histogram h;
    ASSERT_EQ(ulv::isp::MakeHistogram(image, c.max_value, h, 1).code, 0);
    ASSERT_EQ(h.bin_count, c.bins) << c.max_value;
    // Samples above the maximum count in the last bin.
    const cv::Mat clipped = cv::min(image, c.max_value);
    std::vector<uint32_t> expected = CalcHist(clipped, c.bins, c.width);
    EXPECT_EQ(BinsOf(h), expected) << c.max_value;
  }
}

TEST(ShiftHistogram, ThreeChannelsGiveTheAverageAndEightBitHas256Bins) {
  {
    Histogram h;
    ASSERT_EQ(ulv::isp::MakeHistogram(cv::Mat(1, 1, CV_16UC3, cv::Scalar(10, 10, 10)), 255, h, 1).code, 0);
    EXPECT_EQ(h.bins[10], 1u);
    // The three channels' counts are summed, then divided by 3 in integers: 3 / 3 = 1 above, but 1
    // / 3 = 0 in each of bins 10, 20 and 30 here. As h is reused, the call also has to clear the 1
    // left in bin 10.
    ASSERT_EQ(ulv::isp::MakeHistogram(cv::Mat(1, 1, CV_16UC3, cv::Scalar(10, 20, 30)), 255, h, 1).code, 0);
    EXPECT_EQ(h.bins[10] + h.bins[20] + h.bins[30], 0u);
  }
  const cv::Mat bgr = isp_test::RandomImage(30, 40, CV_8UC3, 0, 255);
  Histogram h;
  ASSERT_EQ(ulv::isp::MakeHistogram(bgr, 4095, h, 1).code, 0);
  ASSERT_EQ(h.bin_count, 256);
  std::vector<uint32_t> expected = CalcHist(bgr, 256, 1);
  for (uint32_t& v : expected) v /= 3;
  EXPECT_EQ(BinsOf(h), expected);

  // Every second row and column of a 5 x 5 image: 9 samples.
  ASSERT_EQ(ulv::isp::MakeHistogram(cv::Mat(5, 5, CV_8UC1, cv::Scalar(3)), 255, h, 2).code, 0);
  EXPECT_EQ(h.bins[3], 9u);
  // A depth without a histogram.
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::MakeHistogram(cv::Mat(2, 2, CV_32FC1), 255, h, 1).code, -3);
  EXPECT_NE(log.Text().find("ulv: unsupported type"), std::string::npos);
}

TEST(ShiftHistogram, RawRecordOverloadCountsTheWhiteBalancedRaw) {
  ulv::DngImageParams params;
  // The fraction is dropped: a maximum of 4095 gives 4096 bins.
  params.white_level = 4095.7f;
  params.black_level[0] = params.black_level[3] = 64;
  params.black_level[1] = params.black_level[2] = 60;
  params.neutral[0] = 0.5f;
  params.neutral[2] = 0.8f;
  const cv::Mat raw = isp_test::RandomImage(32, 48, CV_16UC1, 0, 4095);
  Histogram h;
  ASSERT_EQ(ulv::isp::MakeHistogram(raw, params, h, 1).code, 0);
  ASSERT_EQ(h.bin_count, 4096);
  cv::Mat balanced;
  ASSERT_EQ(ulv::isp::RawWhiteBalancing(raw, balanced, params).code, 0);
  EXPECT_EQ(BinsOf(h), CalcHist(balanced, 4096, 1));

  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::MakeHistogram(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), params, h, 1).code, -10);
  EXPECT_NE(log.Text().find("ulv: not supported type"), std::string::npos);
  // This refusal still resets the histogram. The Text() call above has ended its capture, which
  // the captures in the loop below depend on.
  ASSERT_EQ(h.bin_count, 4096);
  EXPECT_EQ(BinsOf(h), std::vector<uint32_t>(4096, 0));

  // A white level with no integer part gives no maximum: refused before the
  // record is touched, on both image types.
  for (float white : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e20f}) {
    params.white_level = white;
    for (const cv::Mat& in : {raw, cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(9))}) {
      isp_test::LogCapture refused;
      EXPECT_EQ(ulv::isp::MakeHistogram(in, params, h, 1).code, -10) << white;
      EXPECT_NE(refused.Text().find("ulv: invalid white level."), std::string::npos) << white;
      EXPECT_EQ(h.bin_count, 4096) << white;
    }
  }
}

TEST(RawHistogramG, EqualsCalcHistOfTheGreenSamplesOfEveryLayout) {
  const cv::Mat raw = isp_test::RandomImage(36, 50, CV_16UC1, 0, 65535);
  // The green phases of each layout: (row parity, column parity) pairs.
  const int green_col_of_even_row[4] = {0, 1, 1, 0};
  for (int raw_type = 0; raw_type < 4; ++raw_type) {
    ulv::DngImageParams params;
    params.raw_type = raw_type;
    std::vector<uint32_t> hist(4096);
    // With step 2 one green sample per 2 x 2 cell is counted, the one in the even row; the green
    // of the odd row is left out. 65536 values in 4096 bins make each bin 16 wide.
    ASSERT_EQ(ulv::isp::RawHistogramG(raw, params, hist.data(), 2).code, 0);
    cv::Mat greens(raw.rows / 2, raw.cols / 2, CV_16UC1);
    const int c0 = green_col_of_even_row[raw_type];
    for (int y = 0; y < greens.rows; ++y)
      for (int x = 0; x < greens.cols; ++x) greens.at<uint16_t>(y, x) = raw.at<uint16_t>(2 * y, 2 * x + c0);
    EXPECT_EQ(hist, CalcHist(greens, 4096, 16)) << raw_type;
  }
  // In this layout the counted greens are 65535 and 15, going to bins 65535 / 16 = 4095 and 15 /
  // 16 = 0. The 9s would land in bin 0 too, so a count of 1 there shows that they were left out.
  cv::Mat edges = (cv::Mat_<uint16_t>(2, 4) << 9, 65535, 9, 15, 9, 9, 9, 9);
  ulv::DngImageParams params;
  params.raw_type = ulv::isp::RAW_RGGB;
  std::vector<uint32_t> hist(4096);
  ASSERT_EQ(ulv::isp::RawHistogramG(edges, params, hist.data(), 2).code, 0);
  EXPECT_EQ(hist[4095], 1u);
  EXPECT_EQ(hist[0], 1u);

  isp_test::LogCapture log;
  params.raw_type = 9;
  EXPECT_EQ(ulv::isp::RawHistogramG(edges, params, hist.data(), 2).code, -10);
  // The counts of the call before are cleared although this one is refused.
  EXPECT_EQ(hist, std::vector<uint32_t>(4096, 0));
  EXPECT_NE(log.Text().find("GetFilterFromRawType(params.raw_type, &filter) failed: -10:invalid param "),
            std::string::npos);
  EXPECT_EQ(ulv::isp::RawHistogramG(cv::Mat(2, 2, CV_16UC3), params, hist.data(), 2).code, -10);
  params.raw_type = 1;
  EXPECT_EQ(ulv::isp::RawHistogramG(edges, params, nullptr, 2).code, -10);
}

TEST(Percentiles, TopAndBottomSearches) {
  Histogram h;
  ASSERT_TRUE(h.Allocate(4, true));
  const uint32_t bins[4] = {5, 0, 3, 2};
  std::copy(bins, bins + 4, h.bins);
  struct Case {
    bool top;
    float fraction;
    int index;
    float ratio;
  };
  // The total is 10, and a walk stops once its sum exceeds fraction * 10. At 0.5 the top walk sums
  // 2, 5, 5, 10 and stops at bin 0; the bottom walk sums 5, 5, 8 and stops at bin 2. At 1 the sum
  // only equals 10, so the walk leaves the array and adds the end bin again: 10 + 5 gives index -1
  // and ratio 1.5.
  const Case cases[] = {{true, 0.f, 3, 0.2f},   {true, 0.5f, 0, 1.0f},   {true, -0.5f, 4, 0.f},
                        {true, 1.f, -1, 1.5f},  {false, 0.f, 0, 0.5f},   {false, 0.5f, 2, 0.8f},
                        {false, -0.5f, -1, 0.f}, {false, 1.f, 4, 1.2f}};
  for (const Case& c : cases) {
    float ratio = -1.f;
    const int index = c.top ? h.FindTopPercentile(c.fraction, &ratio) : h.FindBottomPercentile(c.fraction, &ratio);
    EXPECT_EQ(index, c.index) << c.top << " " << c.fraction;
    EXPECT_FLOAT_EQ(ratio, c.ratio) << c.top << " " << c.fraction;
  }
  // A fraction that is no number sets no target, like a negative one; one
  // beyond the integer range walks past the end without wrapping.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(h.FindTopPercentile(nan), 4);
  EXPECT_EQ(h.FindBottomPercentile(nan), -1);
  float ratio = 0.f;
  EXPECT_LT(h.FindTopPercentile(1e10f, &ratio), -1000000);
  EXPECT_GT(ratio, 1000.f);
  EXPECT_GT(h.FindBottomPercentile(1e10f, &ratio), 1000000);
  // Walks that can never reach their target end at the end bin.
  h.bins[0] = 0;
  // The total is now 5 and the walk reaches 5 without exceeding it; bin 0 adds nothing more, so it
  // ends there.
  EXPECT_EQ(h.FindTopPercentile(1.f), 0);
  Histogram empty;
  EXPECT_EQ(empty.FindTopPercentile(0.5f), 0);
  EXPECT_EQ(empty.FindBottomPercentile(0.5f), 0);
  // 2^31 bins are beyond the range of a 32-bit int. The failed call also gives up the four bins
  // held before.
  EXPECT_FALSE(h.Allocate(0x80000000u, true));
  EXPECT_EQ(h.bin_count, 0);
}

}  // namespace

/*
 * Checks the low-pass tap designs, the streaming and batch filters, and the moving averages
 * against values that can be worked out by hand. Ramps are the main probe: symmetric taps that sum
 * to 1 return a straight line unchanged except for a delay, so one number shows both gain and
 * delay.
 */
#include "lens/fir_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace cvn {
namespace {

TEST(FirFiltersTest, HannDesignOfTheGyroCore) {
  std::vector<double> taps;
  LowPassFirTaps(taps, 20, 300, 13);
  ASSERT_EQ(taps.size(), 13u);
  EXPECT_EQ(taps[0], 0);
  // The taps mirror about 6.5, not about the middle index 6: taps[1] pairs with taps[12], and
  // taps[0] is the zero left without a partner.
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(taps[i], taps[13 - i], 1e-15) << i;
  EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1, 1e-15);
}

TEST(FirFiltersTest, KaiserDesign) {
  std::vector<double> window;
  KaiserWindow(window, 13, 0);
  for (double w : window) EXPECT_DOUBLE_EQ(w, 1);
  KaiserWindow(window, 13, 5);
  EXPECT_NEAR(window[0], 1 / 27.239871823604442, 1e-12);  // I0(5)
  EXPECT_NEAR(window[12], window[0], 1e-15);
  EXPECT_DOUBLE_EQ(window[6], 1);
  std::vector<double> taps;
  LowPassFirTapsKaiser(taps, 20, 300, 15, 5);
  // Unlike the Hann taps, these mirror about a whole index: 15 taps peak at 7, and taps[0] pairs
  // with taps[14].
  const auto peak = std::max_element(taps.begin(), taps.end()) - taps.begin();
  EXPECT_EQ(peak, 7);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(taps[i], taps[14 - i], 1e-15);
}

ImuSample Ramp(double i) {
  ImuSample s;
  s.acc[0] = i;
  s.gyro[2] = 2 * i;
  s.time = 0.01 * i;
  return s;
}

TEST(FirFiltersTest, StreamingFilterFillsItsWindowThenSlides) {
  std::vector<double> taps;
  LowPassFirTaps(taps, 20, 300, 13);
  GyroFilterFIR filter;
  filter.Configure(taps);
  ImuSample out;
  filter.Process(out, Ramp(5));
  // The newest sample meets the last tap. A window that is not yet full is not rescaled, so the
  // first output is 5·taps[12] rather than 5, and it carries that sample's own time.
  EXPECT_DOUBLE_EQ(out.acc[0], 5 * taps[12]);
  EXPECT_DOUBLE_EQ(out.time, 0.05);
  for (int i = 1; i < 20; ++i) filter.Process(out, Ramp(i));
  // The window holds inputs 7 … 19; the taps are symmetric about 13.5 − 1/2.
  double expected = 0;
  for (int k = 0; k < 13; ++k) expected += taps[k] * (7 + k);
  EXPECT_NEAR(out.acc[0], expected, 1e-12);
  EXPECT_NEAR(out.acc[0], 13.5, 1e-12);  // the ramp passes with a delay of 6.5
  EXPECT_NEAR(out.gyro[2], 27, 1e-12);
  EXPECT_DOUBLE_EQ(out.time, 0.13);  // the middle sample's time
}

TEST(FirFiltersTest, BatchFilters) {
  std::vector<ImuSample> samples;
  for (int i = 0; i < 7; ++i) samples.push_back(Ramp(i));
  // With 3 as the last argument, 2·3 + 1 = 7 samples still give nothing. The eighth yields one
  // output, its value and time both midway between samples 3 and 4.
  std::vector<ImuSample> exact = samples;
  FirFilterSamples(exact, 20, 300, 3);
  EXPECT_TRUE(exact.empty());
  samples.push_back(Ramp(7));
  FirFilterSamples(samples, 20, 300, 3);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_NEAR(samples[0].acc[0], 3.5, 1e-12);
  EXPECT_NEAR(samples[0].time, 0.035, 1e-12);

  const int h = 3, n = 20;
  Eigen::Matrix3Xd m = Eigen::Matrix3Xd::Constant(3, n, 2.0);
  FirFilterColumns(m, 20, 300, h);
  // Columns 2 to 16 keep the constant. At the two ends the sum is not rescaled for the missing
  // neighbours, so the values drop below 2.
  for (int i = h - 1; i <= n - h - 1; ++i) EXPECT_NEAR(m(1, i), 2.0, 1e-12) << i;
  EXPECT_LT(m(1, 0), 2.0);
  EXPECT_LT(m(1, n - 1), 2.0);
}

TEST(FirFiltersTest, MovingAveragesKeepLinesAndShrinkAtTheEnds) {
  std::vector<double> line(11);
  for (int i = 0; i < 11; ++i) line[i] = 3 * i - 4;
  std::vector<double> averaged = line;
  MovingAverage(averaged, 3);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(averaged[i], line[i], 1e-12);

  std::vector<double> bumps = {0, 6, 0, 0, 3, 0, 0};
  MovingAverage(bumps, 2);
  // The argument counts neighbours per side, and near an end both sides shrink together. Index 2
  // averages five values, (0 + 6 + 0 + 0 + 3)/5 = 1.8; index 1 has one left neighbour, so it
  // averages three, 6/3 = 2.
  const std::vector<double> expected = {0, 2, 1.8, 1.8, 0.6, 1, 0};
  for (size_t i = 0; i < bumps.size(); ++i) EXPECT_NEAR(bumps[i], expected[i], 1e-12) << i;

  Eigen::Matrix3Xd columns(3, 6);
  for (int i = 0; i < 6; ++i) columns.col(i) = Eigen::Vector3d(i * i, 1, -i);
  Eigen::Matrix3Xd four, five;
  MovingAverageColumns(columns, four, 4);
  // Here the argument is the full width, and an even 4 acts like 5. A width of 40 is cut at column
  // 2 to the two neighbours that exist on its left, giving columns 0 to 4.
  MovingAverageColumns(columns, five, 5);
  EXPECT_EQ(four, five);
  EXPECT_NEAR(four(0, 2), (1 + 4 + 9 + 0 + 16) / 5.0, 1e-12);
  EXPECT_EQ(four.col(0), columns.col(0));
  EXPECT_NEAR(four(0, 1), (0 + 1 + 4) / 3.0, 1e-12);
  Eigen::Matrix3Xd wide;
  MovingAverageColumns(columns, wide, 40);
  EXPECT_NEAR(wide(0, 2), (0 + 1 + 4 + 9 + 16) / 5.0, 1e-12);

  Vector3dList vectors = {{1, 0, 0}, {3, 0, 0}, {5, 0, 0}, {13, 0, 0}};
  // Input and output may be the same list. The width is a full one again: (3 + 5 + 13)/3 = 7, and
  // the last element has no right neighbour, so it stays 13.
  MovingAverageVec3(vectors, vectors, 3);
  EXPECT_EQ(vectors[1].x(), 3);
  EXPECT_EQ(vectors[2].x(), 7);
  EXPECT_EQ(vectors[3].x(), 13);
}

}  // namespace
}  // namespace cvn

/*
 * Checks the 8-bit gamma table and the function that applies it. BuildGammaLut fills entries from
 * 0 to a chosen top index, plain or through an S-curve, and Closed works the same entries out
 * independently. UseCurve then maps 16-bit samples through a table, which has to be built first.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include <opencv2/core/cuda.hpp>

#include "isp/curve/gamma_lut.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::Lut;

// The encoding written out on its own: plain, or through the S-curve.
int Closed(int i, int size, bool s_curve) {
  // Near black the curve is a straight line, above that a power. For i = 1 and size 255, x =
  // 0.0039 is past the switch, y is about 0.05 and 255 * y = 12.7, which the cast cuts to 12.
  const double x = static_cast<double>(i) / size;
  const double y = x < 0.00304 ? 12.9231 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  const double v = s_curve ? 127.5 * (1 + std::sin((y - 0.5) * M_PI / 1.3) / std::sin(0.5 * M_PI / 1.3)) : 255 * y;
  return static_cast<int>(std::min(std::max(v, 0.0), 255.0));
}

TEST(BuildGammaLut, TablesFollowTheirClosedFormAtEverySize) {
  for (int size : {1, 255, 4095, 16383, 65535}) {
    for (bool s_curve : {false, true}) {
      Lut<uint8_t> table;
      ulv::isp::BuildGammaLut(size, table, s_curve);
      // Index 0 and index size both have an entry, hence one more than size. At size 1 the table
      // holds just its two end points.
      ASSERT_EQ(table.length, size + 1);
      ASSERT_EQ(table.max_index, size);
      for (int i = 0; i <= size; ++i) ASSERT_EQ(table.data[i], Closed(i, size, s_curve)) << size << " " << i;
    }
  }
}

TEST(BuildGammaLut, KnownEntries) {
  // With top index 65535, entry 3 is still 0, as 255 * 12.9231 * 3 / 65535 = 0.15. Index 200 is
  // the first on the power branch, since 0.00304 * 65535 = 199.2.
  struct Case {
    int size;
    bool s_curve;
    int index;
    int value;
  };
  // The plain top entry is 254: 1.055 - 0.055 lands just below 1.
  const Case cases[] = {{255, false, 0, 0},   {255, false, 1, 12},   {255, false, 2, 21}, {255, false, 3, 28},
                        {255, false, 127, 187}, {255, false, 255, 254}, {255, true, 1, 6},  {255, true, 2, 12},
                        {255, true, 3, 17},   {255, true, 127, 200},  {255, true, 255, 255}, {65535, false, 3, 0},
                        {65535, false, 200, 10}};
  for (const Case& c : cases) {
    Lut<uint8_t> table;
    ulv::isp::BuildGammaLut(c.size, table, c.s_curve);
    EXPECT_EQ(table.data[c.index], c.value) << c.size << " " << c.s_curve << " " << c.index;
  }
  // Sizes outside 1 to 65535 are clamped, INT_MAX without overflowing.
  for (const int size : {0, -7, 65536, std::numeric_limits<int>::max()}) {
    Lut<uint8_t> table;
    ulv::isp::BuildGammaLut(size, table, true);
    // 0 and -7 become 1; 65536 and INT_MAX become 65535. The clamp has to come before the + 1 for
    // the length, which would overflow at INT_MAX.
    const int expected = size < 1 ? 1 : 65535;
    EXPECT_EQ(table.max_index, expected) << size;
    EXPECT_EQ(table.length, expected + 1) << size;
  }
  // The second build is the smaller one, so a length kept from the first would show as 65536.
  Lut<uint8_t> rebuilt;
  ulv::isp::BuildGammaLut(65535, rebuilt, false);
  ulv::isp::BuildGammaLut(255, rebuilt, false);
  EXPECT_EQ(rebuilt.length, 256);
}

TEST(UseCurve, MapsEverySampleAndTheLastEntryAbove) {
  Lut<uint8_t> table;
  // With top index 1000 and samples up to 3000, many lie past the table and must take entry 1000.
  ulv::isp::BuildGammaLut(1000, table, false);
  const cv::Mat src = isp_test::RandomImage(7, 9, CV_16UC1, 0, 3000);
  cv::Mat dst;
  ASSERT_EQ(ulv::isp::UseCurve(src, dst, CV_8UC1, table).code, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.at<uint8_t>(y, x), table.data[std::min<int>(src.at<uint16_t>(y, x), 1000)]);

  // A view with row gaps, into a view of an output.
  isp_test::Framed in = isp_test::FrameIn(src, 0);
  // Size and type match the result, so UseCurve writes into this view instead of allocating a new
  // matrix.
  isp_test::Framed out = isp_test::FrameIn(cv::Mat(7, 9, CV_8UC1, cv::Scalar(0)), 77);
  ASSERT_EQ(ulv::isp::UseCurve(in.view, out.view, CV_8UC1, table).code, 0);
  EXPECT_EQ(cv::countNonZero(out.view != dst), 0);
  EXPECT_TRUE(isp_test::FrameUntouched(out, 77));
}

TEST(UseCurve, Refusals) {
  Lut<uint8_t> table;
  ulv::isp::BuildGammaLut(255, table, false);
  {
    cv::Mat dst;
    // No rows but a 16-bit type counts as success, and dst still gets its type. A matrix never
    // allocated has type CV_8UC1 and so fails the depth check in the table below.
    EXPECT_EQ(ulv::isp::UseCurve(cv::Mat(0, 5, CV_16UC1), dst, CV_8UC1, table).code, 0);
    EXPECT_EQ(dst.type(), CV_8UC1);
    EXPECT_TRUE(dst.empty());
  }
  struct Case {
    const char* name;
    cv::Mat src;
    int dst_type;
    const char* text;
  };
  const Case cases[] = {
      {"never allocated", cv::Mat(), CV_8UC1, "ulv: input depth should be 16U"},
      {"8-bit source", cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), CV_8UC1, "ulv: input depth should be 16U"},
      {"16-bit output", cv::Mat(2, 2, CV_16UC1, cv::Scalar(1)), CV_16UC1, "ulv: lut type not match with output."},
      {"channels differ", cv::Mat(2, 2, CV_16UC3, cv::Scalar(1)), CV_8UC1, "ulv: output channels should match"},
  };
  for (const Case& c : cases) {
    cv::Mat dst;
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::UseCurve(c.src, dst, c.dst_type, table).code, -10) << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name;
  }
  static uint16_t data[4];
  cv::cuda::GpuMat device(2, 2, CV_16UC1, data);
  cv::Mat dst;
  EXPECT_EQ(ulv::isp::UseCurve(device, dst, CV_8UC1, table).code, -10);
  // A table that was never built has no entries to look up, so it must be refused before a sample
  // is mapped.
  Lut<uint8_t> never_built;
  EXPECT_EQ(ulv::isp::UseCurve(cv::Mat(2, 2, CV_16UC1, cv::Scalar(1)), dst, CV_8UC1, never_built).code, -10);
}

}  // namespace

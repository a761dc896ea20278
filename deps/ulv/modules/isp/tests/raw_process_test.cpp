/*
 * Compares the combined raw step, which subtracts black, divides by the white-balance ratio and
 * multiplies by a lens gain, with a formula worked out per sample. Three switches select the
 * parts, and the first test goes through their eight combinations. Further tests fix rounding,
 * saturation, odd sizes and the optional luma map. The last ones check which records are refused,
 * and that the output then keeps its content.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include <opencv2/core/cuda.hpp>

#include "isp/white_balance/raw_process.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::RawProcessFlags;

ulv::DngImageParams Record() {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_BGGR;
  // Levels and neutrals differ between positions and colours, so a mixed-up index changes the
  // result. Unlike a truncated level, 60.5 enters the arithmetic with its fraction.
  p.black_level[0] = 60.5f;
  p.black_level[1] = 64.f;
  p.black_level[2] = 64.f;
  p.black_level[3] = 62.f;
  p.neutral[0] = 0.6f;
  p.neutral[1] = 1.2f;
  p.neutral[2] = 0.9f;
  return p;
}

TEST(RawProcess, MatchesItsClosedFormWithEverySwitch) {
  ulv::DngImageParams params = Record();
  // Four planes of 3 rows by 5 columns stacked on top of each other: row r of plane p is row 3 * p
  // + r of the matrix.
  params.gain_map = isp_test::RandomImage(4 * 3, 5, CV_32FC1, 1, 2, 9);
  const cv::Mat raw = isp_test::RandomImage(14, 22, CV_16UC1, 0, 4095);
  // BGGR: positions 0 blue, 1 and 2 green, 3 red.
  const int colour[4] = {2, 1, 1, 0};
  for (int bits = 0; bits < 8; ++bits) {
    // Bit 0 switches white balance, bit 1 black removal and bit 2 the vignette gain; 5, for
    // example, is white balance and vignette with the black level kept.
    const RawProcessFlags flags{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    cv::Mat out, luma;
    ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, luma, flags).code, 0);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 22; ++x) {
        const int k = 2 * (y & 1) + (x & 1);
        // The neutral is taken relative to green, so green keeps a ratio of 1. Red has 0.6 / 1.2 =
        // 0.5, and dividing by it doubles the red samples.
        const double g = flags.white_balance ? params.neutral[colour[k]] / params.neutral[1] : 1.0;
        double v = 1.0;
        if (flags.vignette) {
          // The plane's gain over the smallest of the four at each map cell, bilinear at the cell's centre.
          const double fy = ((y & ~1) + 0.5) / 13 * 2, fx = ((x & ~1) + 0.5) / 21 * 4;
          // The four samples of a raw cell share one map position. Rows 12 and 13 both give 12.5 /
          // 13 * 2 = 1.92, so y0 is 1 and map row 2 gets weight 0.92. The min keeps the neighbour
          // inside the map.
          const int y0 = static_cast<int>(fy), x0 = static_cast<int>(fx);
          const int ys[2] = {y0, std::min(2, y0 + 1)}, xs[2] = {x0, std::min(4, x0 + 1)};
          const double wy = fy - y0, wx = fx - x0;
          v = 0;
          for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
              double m = 1000;
              // The smallest gain is taken across the planes at this one map cell, and the
              // division comes before the interpolation; dividing an interpolated gain by an
              // interpolated minimum would give other values.
              for (int p = 0; p < 4; ++p) m = std::min<double>(m, params.gain_map.at<float>(3 * p + ys[a], xs[b]));
              const double w = (a ? wy : 1 - wy) * (b ? wx : 1 - wx);
              v += w * params.gain_map.at<float>(3 * k + ys[a], xs[b]) / m;
            }
        }
        // Black is subtracted before the gains and added back after them, so they scale only the
        // signal above black. With black removal nothing is added back.
        const double add = flags.remove_black ? 0 : params.black_level[k];
        const double value = (raw.at<uint16_t>(y, x) - params.black_level[k]) / g * v + add;
        ASSERT_NEAR(out.at<uint16_t>(y, x), std::min(std::max(std::nearbyint(value), 0.0), 65535.0), 1.0)
            << bits << " " << y << "," << x;
      }
    if (flags.vignette) {
      // The gain divided out of the planes is handed on as a luma map with one value for each map
      // cell: the square root of the smallest of the four gains. Without the vignette switch the
      // map stays empty.
      ASSERT_EQ(luma.size(), cv::Size(5, 3));
      double m = 1000;
      for (int p = 0; p < 4; ++p) m = std::min<double>(m, params.gain_map.at<float>(3 * p + 1, 2));
      EXPECT_NEAR(luma.at<float>(1, 2), std::sqrt(m), 1e-6);
    } else {
      EXPECT_TRUE(luma.empty());
    }
  }
}

TEST(RawProcess, EdgeValues) {
  ulv::DngImageParams params;
  // A level of 0.5 puts whole samples exactly on halves, which shows that ties go to the even
  // number.
  params.black_level[0] = params.black_level[1] = params.black_level[2] = params.black_level[3] = 0.5f;
  cv::Mat raw = (cv::Mat_<uint16_t>(2, 2) << 3, 4, 0, 65535);
  cv::Mat out;
  // All switches off gives the input back.
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, cv::noArray(), RawProcessFlags{}).code, 0);
  EXPECT_EQ(cv::countNonZero(out != raw), 0);
  // 2.5 rounds to 2, 3.5 to 4; below black gives 0.
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, cv::noArray(), {false, true, false}).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 2);
  EXPECT_EQ(out.at<uint16_t>(0, 1), 4);
  EXPECT_EQ(out.at<uint16_t>(1, 0), 0);
  // A large gain saturates.
  params.neutral[0] = 0.1f;
  // In this layout red sits at position 1, so the small red neutral acts on sample (0, 1), where
  // 60000 divided by its ratio passes the 16-bit range.
  params.raw_type = ulv::isp::RAW_GRBG;
  raw.at<uint16_t>(0, 1) = 60000;
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, cv::noArray(), {true, true, false}).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 1), 65535);
  // Equal planes divide out: the samples stay, the luma map holds the root of the gain.
  params.gain_map = cv::Mat(8, 3, CV_32FC1, cv::Scalar(4.f));
  // The luma matrix starts with another size, type and value, so reading sqrt(4) = 2 everywhere
  // proves that it was replaced.
  cv::Mat luma(7, 7, CV_8UC1, cv::Scalar(1));
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, luma, {false, false, true}).code, 0);
  EXPECT_EQ(cv::countNonZero(out != raw), 0);
  EXPECT_EQ(cv::countNonZero(luma != 2.f), 0);
  cv::Mat untouched(7, 7, CV_8UC1, cv::Scalar(1));
  // Asking for the vignette without a gain map is no error: the call succeeds and the luma output
  // keeps its old size.
  params.gain_map = cv::Mat();
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out, params, untouched, {false, false, true}).code, 0);
  EXPECT_EQ(untouched.size(), cv::Size(7, 7));
}

TEST(RawProcess, OddSizesStayInsideTheImageAndRefusalsWriteNothing) {
  const cv::Mat raw = isp_test::RandomImage(5, 7, CV_16UC1, 0, 4095);
  isp_test::Framed out = isp_test::FrameIn(cv::Mat(5, 7, CV_16UC1, cv::Scalar(0)), 999);
  ulv::DngImageParams params = Record();
  // Four planes of 2 by 2 ones. The flat map keeps the gain at 1 while the interpolation still has
  // to handle the odd last row and column.
  params.gain_map = cv::Mat(8, 2, CV_32FC1, cv::Scalar(1.f));
  ASSERT_EQ(ulv::isp::RawProcessWithDngParams(raw, out.view, params, cv::noArray(), {true, false, true}).code, 0);
  EXPECT_TRUE(isp_test::FrameUntouched(out, 999));

  static uint16_t data[16];
  cv::cuda::GpuMat device(4, 4, CV_16UC1, data);
  cv::Mat dst(2, 2, CV_16UC1, cv::Scalar(5));
  struct Case {
    const char* name;
    cv::_InputArray src;
    int code;
    const char* text;
  };
  const cv::Mat bgr(2, 2, CV_16UC3);
  const Case cases[] = {{"device", device, -3, "ulv: unsupported data type."},
                        {"three channels", bgr, -10, "ulv: input invalid."}};
  for (const Case& c : cases) {
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::RawProcessWithDngParams(c.src, dst, params, cv::noArray(), {}).code, c.code) << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name;
    EXPECT_EQ(cv::countNonZero(dst != 5), 0) << c.name;
  }
}

TEST(RawProcess, LevelsAndNeutralsWithoutASampleValueAreRefused) {
  const cv::Mat raw = isp_test::RandomImage(4, 6, CV_16UC1, 0, 4095);
  struct Case {
    const char* name;
    void (*change)(ulv::DngImageParams&);
    // Neutrals are judged only when this is set: a green neutral of 0 passes without white
    // balance, but is refused with it, where it would be the divisor of the ratio.
    bool white_balance;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"the record", [](ulv::DngImageParams&) {}, true, 0, ""},
      {"neutral 0 without white balance", [](ulv::DngImageParams& p) { p.neutral[1] = 0.0f; }, false, 0, ""},
      {"NaN black level", [](ulv::DngImageParams& p) { p.black_level[1] = std::numeric_limits<float>::quiet_NaN(); },
       false, -10, "ulv: invalid black level."},
      {"black above white", [](ulv::DngImageParams& p) { p.black_level[0] = p.white_level + 1.0f; }, false, -10,
       "ulv: invalid black level."},
      {"NaN neutral", [](ulv::DngImageParams& p) { p.neutral[2] = std::numeric_limits<float>::quiet_NaN(); }, true,
       -10, "ulv: invalid neutral."},
      {"green neutral 0", [](ulv::DngImageParams& p) { p.neutral[1] = 0.0f; }, true, -10, "ulv: invalid neutral."},
      {"negative neutral", [](ulv::DngImageParams& p) { p.neutral[0] = -0.5f; }, true, -10, "ulv: invalid neutral."},
  };
  for (const Case& c : cases) {
    ulv::DngImageParams params = Record();
    c.change(params);
    cv::Mat dst(2, 2, CV_16UC1, cv::Scalar(5));
    isp_test::LogCapture log;
    ulv::isp::RawProcessFlags flags;
    flags.white_balance = c.white_balance;
    EXPECT_EQ(ulv::isp::RawProcessWithDngParams(raw, dst, params, cv::noArray(), flags).code, c.code) << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name;
    // Only refused cases can be compared with the old content, since an accepted call gives the
    // output the 4 by 6 size of the source.
    if (c.code != 0) EXPECT_EQ(cv::countNonZero(dst != 5), 0) << c.name;
  }
}

}  // namespace

/*
 * Checks the fast raw-to-gray functions, which turn a 2x2 cell of raw samples into one 8-bit
 * value. The expected pixels are worked out again in plain loops: a weighted sum or a mean of the
 * cell gives an index, and SCurve turns that index into the stored byte. Further tests feed inputs
 * that must be refused and compare the return code, the captured log text and an output filled
 * beforehand with a marker value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "isp/common/fast_gray.h"
#include "isp/common/raw_type.h"
#include "isp/curve/gamma_lut.h"
#include "isp_test_support.h"

namespace {

// The S-shaped 8-bit table, written out from its formula.
int SCurve(int i, int size) {
  // size is the top index, not the number of entries, so i equal to size gives x = 1. The sine is
  // centred on y = 0.5, where the result is 127.5; y = 0 gives 0 and the top end 255. The final
  // cast cuts the fraction off instead of rounding.
  const double x = static_cast<double>(i) / size;
  const double y = x < 0.00304 ? 12.9231 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  const double v = 127.5 * (1 + std::sin((y - 0.5) * M_PI / 1.3) / std::sin(0.5 * M_PI / 1.3));
  return static_cast<int>(std::min(std::max(v, 0.0), 255.0));
}

TEST(FastGoodGray, EveryLayoutWeighsTheCellByColourThroughTheSCurve) {
  const cv::Mat raw = isp_test::RandomImage(40, 60, CV_16UC1, 0, 4095);
  for (int raw_type = 0; raw_type < 4; ++raw_type) {
    cv::Mat gray(20, 30, CV_8UC1);
    ASSERT_EQ(ulv::isp::FastGoodGray(raw, gray, raw_type, 4095, false).code, 0);
    const uint32_t word = ulv::isp::FilterCodeFromRawType(raw_type);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) {
        uint32_t sum[3] = {0, 0, 0};
        for (int a = 0; a < 2; ++a)
          for (int c = 0; c < 2; ++c) sum[ulv::isp::ColorAt(word, 2 * y + a, 2 * x + c)] += raw.at<uint16_t>(2 * y + a, 2 * x + c);
        // The weights are fixed point over 65536. Green's sum already holds two samples, so a cell
        // weighs 13933 + 2 * 23435 + 4732 = 65535. Even four samples of 65535 give 65535 * 65535,
        // which still fits in 32 unsigned bits.
        const int luma = static_cast<int>((13933u * sum[0] + 23435u * sum[1] + 4732u * sum[2]) >> 16);
        ASSERT_EQ(gray.at<uint8_t>(y, x), SCurve(std::min(luma, 4095), 4095)) << raw_type << " " << y << "," << x;
      }
    }
  }
}

TEST(FastGoodGray, FlatRawLosesOneCodeAndFullSizeIsScaledUp) {
  // A cell of 4096 gives 4096 * 65535 / 65536 = 4095.94, which the shift cuts to 4095, the top
  // index of the table.
  const cv::Mat raw(8, 8, CV_16UC1, cv::Scalar(4096));
  cv::Mat half(4, 4, CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(ulv::isp::FastGoodGray(raw, half, 1, 4095, false).code, 0);
  EXPECT_EQ(cv::countNonZero(half != SCurve(4095, 4095)), 0);
  // With the last argument true the output has the raw's own dimensions. A flat picture keeps its
  // value under scaling, so the check does not depend on the interpolation.
  cv::Mat full(8, 8, CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(ulv::isp::FastGoodGray(raw, full, 1, 4095, true).code, 0);
  EXPECT_EQ(cv::countNonZero(full != SCurve(4095, 4095)), 0);
}

TEST(FastGoodGray, RefusalsLeaveTheOutputAlone) {
  // 3001 rows hold 1500 whole cells, and yet an output of 1500 rows is refused: the odd last row
  // is not dropped silently.
  const cv::Mat raw(3001, 200, CV_16UC1, cv::Scalar(100));
  struct Case {
    const char* name;
    cv::Mat input;
    cv::Mat output;
    int raw_type;
    bool same_size;
    const char* text;
  };
  const Case cases[] = {
      {"odd rows", raw, cv::Mat(1500, 100, CV_8UC1, cv::Scalar(7)), 1, false, "ulv: Size not matching"},
      {"never allocated", raw, cv::Mat(), 1, false, "ulv: Size not matching"},
      {"8-bit input", cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), cv::Mat(2, 2, CV_8UC1, cv::Scalar(7)), 1, false,
       "ulv: input.type == CV_16UC1 && output.type == CV_8UC1"},
      {"unknown raw type", cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), cv::Mat(2, 2, CV_8UC1, cv::Scalar(7)), 5, false,
       "GetFilterFromRawType(raw_type, &filter) failed: -10:invalid param "},
      {"one sample scaled up", cv::Mat(1, 1, CV_16UC1, cv::Scalar(1)), cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)), 1,
       true, "ulv: input smaller than one cell"},
      {"empty input", cv::Mat(0, 0, CV_16UC1), cv::Mat(), 1, false, "ulv: input smaller than one cell"},
  };
  for (const Case& c : cases) {
    // Work on a copy, since the function needs a writable output and c.output is the reference for
    // the size check below.
    cv::Mat out = c.output.clone();
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::FastGoodGray(c.input, out, c.raw_type, 4095, c.same_size).code, -10) << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name << ": " << log.Text();
    EXPECT_EQ(out.size(), c.output.size()) << c.name;
    if (!out.empty()) {
      EXPECT_EQ(cv::countNonZero(out != 7), 0) << c.name;
    }
  }
}

TEST(FastGoodGray, DeviceMatricesAnswerThatThereIsNoDevice) {
  // A GpuMat built over existing memory is just a header, so host arrays are enough here and
  // nothing is allocated on a device.
  static uint16_t in_data[16];
  static uint8_t out_data[4];
  cv::cuda::GpuMat in(4, 4, CV_16UC1, in_data);
  cv::cuda::GpuMat out(2, 2, CV_8UC1, out_data);
  const ulv::aError result = ulv::isp::FastGoodGray(in, out, 1, 4095, false);
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.message, "no CUDA device");
}

TEST(FastHalfGray, MeanOfEachCellThroughTheSCurve) {
  const cv::Mat raw = isp_test::RandomImage(16, 18, CV_16UC1, 0, 1023);
  // Left empty: this function allocates its output itself, where FastGoodGray wants one of the
  // right size. 16 rows by 18 columns become Size(9, 8), width first.
  cv::Mat gray;
  ASSERT_EQ(ulv::isp::FastHalfGray(raw, gray, 1023).code, 0);
  ASSERT_EQ(gray.size(), cv::Size(9, 8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) {
      // The sum is taken in int and the shift rounds the mean down. Four samples of 1023 give 4092
      // and then 1023, the top index. Colour plays no part, so no raw type is passed.
      const int m = (raw.at<uint16_t>(2 * y, 2 * x) + raw.at<uint16_t>(2 * y, 2 * x + 1) +
                     raw.at<uint16_t>(2 * y + 1, 2 * x) + raw.at<uint16_t>(2 * y + 1, 2 * x + 1)) >> 2;
      ASSERT_EQ(gray.at<uint8_t>(y, x), SCurve(m, 1023));
    }
  static uint16_t data[16];
  // Device input is turned down with -10 and no log line, where FastGoodGray answers -1 and a
  // message.
  cv::cuda::GpuMat device(4, 4, CV_16UC1, data), device_out;
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::FastHalfGray(device, device_out, 1023).code, -10);
  EXPECT_EQ(log.Text(), "");
}

TEST(FastBrightHalfGray, BrightensToTheTargetShareAndRefusesBlackFrames) {
  cv::Mat gray;
  ASSERT_EQ(ulv::isp::FastBrightHalfGray(cv::Mat(8, 8, CV_16UC1, cv::Scalar(1000)), gray, 4095, 0).code, 0);
  // gain 4095 * 0.1842 / 1000: every sample becomes entry 754.
  EXPECT_EQ(cv::countNonZero(gray != SCurve(754, 4095)), 0);

  // One full-scale cell in a frame of black: the mean barely rises above
  // the black level, the gain is 0.1842 x 202500 half pixels, and the bright
  // sample (65535 x that gain, past the integer range) takes the top entry.
  cv::Mat dark(900, 900, CV_16UC1, cv::Scalar(0));
  // The rectangle starts at even coordinates and so fills exactly one cell, output pixel (225,
  // 225). The gain is about 37300, and 65535 times that is about 2.4e9, above the int limit of
  // 2.1e9, so the clamp has to come before any conversion to int.
  dark(cv::Rect(450, 450, 2, 2)).setTo(65535);
  ASSERT_EQ(ulv::isp::FastBrightHalfGray(dark, gray, 65535, 0).code, 0);
  EXPECT_EQ(gray.at<uint8_t>(225, 225), 255);
  EXPECT_EQ(gray.at<uint8_t>(0, 0), 0);

  // Flat 64 with a black level of 64 leaves a mean of 0 to divide by. The output is 2x2 where a
  // result would be 4x4, so allocating before the refusal would lose the marker.
  cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(9));
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::FastBrightHalfGray(cv::Mat(8, 8, CV_16UC1, cv::Scalar(64)), untouched, 4095, 64).code, -10);
  EXPECT_NE(log.Text().find("ulv: input is probably a black frame. "), std::string::npos);
  EXPECT_EQ(cv::countNonZero(untouched != 9), 0);
}

// Inputs that hold no whole cell, and levels without a range between them,
// give no picture: both half-size functions refuse them.
TEST(FastHalfGrays, InputsWithoutACellOrARangeAreRefused) {
  struct Case {
    const char* name;
    cv::Mat input;
    int max_value;
    int black_level;
    const char* bright_text;  // what FastBrightHalfGray logs
  };
  const Case cases[] = {
      {"one sample", cv::Mat(1, 1, CV_16UC1, cv::Scalar(900)), 4095, 0, "ulv: input smaller than one cell"},
      {"one row", cv::Mat(1, 8, CV_16UC1, cv::Scalar(900)), 4095, 0, "ulv: input smaller than one cell"},
      {"one column", cv::Mat(8, 1, CV_16UC1, cv::Scalar(900)), 4095, 0, "ulv: input smaller than one cell"},
      {"empty", cv::Mat(0, 0, CV_16UC1), 4095, 0, "ulv: input is empty or not CV_16UC1"},
      {"8-bit", cv::Mat(4, 4, CV_8UC1, cv::Scalar(90)), 4095, 0, "ulv: input is empty or not CV_16UC1"},
  };
  for (const Case& c : cases) {
    // 3x3 is not half of any input in the table, so an output allocated too early would change its
    // size.
    cv::Mat half(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_EQ(ulv::isp::FastHalfGray(c.input, half, c.max_value).code, -10) << c.name;
    cv::Mat bright(3, 3, CV_8UC1, cv::Scalar(7));
    // The capture starts after the FastHalfGray call, so the text compared below comes from
    // FastBrightHalfGray alone.
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::FastBrightHalfGray(c.input, bright, c.max_value, c.black_level).code, -10) << c.name;
    EXPECT_NE(log.Text().find(c.bright_text), std::string::npos) << c.name << ": " << log.Text();
    EXPECT_EQ(bright.size(), cv::Size(3, 3)) << c.name;
    EXPECT_EQ(cv::countNonZero(bright != 7), 0) << c.name;
  }
  // A white level at or below the black level leaves no range to brighten into.
  for (int black : {4095, 5000}) {
    // Samples of 6000 lie above both black levels, so the frame is not black and the refusal must
    // come from the levels. 4095 covers equality, 5000 a negative range.
    cv::Mat bright(3, 3, CV_8UC1, cv::Scalar(7));
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::FastBrightHalfGray(cv::Mat(8, 8, CV_16UC1, cv::Scalar(6000)), bright, 4095, black).code, -10);
    EXPECT_NE(log.Text().find("ulv: white level not above black level"), std::string::npos) << black;
    EXPECT_EQ(cv::countNonZero(bright != 7), 0) << black;
  }
}

}  // namespace

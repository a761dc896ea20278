/*
 * Runs four black-level operations against small integer formulas kept beside them in one table.
 * The tests loop over that table, so the operations meet the same images and refusal cases. The
 * shared record holds fractional levels, which makes the cut to whole numbers visible in the
 * results. Accepted input is compared sample by sample, both into a separate matrix and in place;
 * refused input must return its code, log its text and leave a prefilled output as it was.
 */
#include <gtest/gtest.h>

#include <limits>

#include <functional>

#include <opencv2/core/cuda.hpp>

#include "isp/white_balance/raw_black_level.h"
#include "isp_test_support.h"

namespace {

using Operation = std::function<ulv::aError(cv::InputArray, cv::OutputArray, const ulv::DngImageParams&)>;

struct Named {
  const char* name;
  Operation op;
  // Expected result for a sample s at a position with truncated black level b; of the four
  // formulas only the add-back one uses the white level.
  int (*closed)(int s, int b, int white);
};

const Named kOperations[] = {
    {"subtract", ulv::isp::RawSubtractBlack, [](int s, int b, int) { return std::max(s - b, 0); }},
    {"add back", ulv::isp::RawAddBackBlack, [](int s, int b, int w) { return std::min(std::max(s + b, 0), w); }},
    {"fill", ulv::isp::RawFillBlack, [](int s, int b, int) { return std::max(s, b); }},
    {"depth below", ulv::isp::RawBlackAbsDiff, [](int s, int b, int) { return s - b <= 0 ? b - s : 0; }},
};

ulv::DngImageParams Record() {
  ulv::DngImageParams p;
  // The fractions tell truncation from rounding: 64.9 must act as 64, where rounding would give
  // 65, and 4095.5 must act as 4095.
  p.black_level[0] = 64.9f;
  p.black_level[1] = 64.f;
  p.black_level[2] = 60.f;
  p.black_level[3] = 70.2f;
  p.white_level = 4095.5f;
  return p;
}

TEST(RawBlackLevel, EachPositionUsesItsTruncatedLevel) {
  const ulv::DngImageParams params = Record();
  const int black[4] = {64, 64, 60, 70};
  cv::Mat raw = isp_test::RandomImage(10, 12, CV_16UC1, 0, 200);
  // Three samples set by hand for the edges: 60 is below its level of 64, 64 is exactly at it, and
  // 4090 + 70 = 4160 passes the white level, so the add-back has to clamp to 4095.
  raw.at<uint16_t>(0, 0) = 60;
  raw.at<uint16_t>(0, 1) = 64;
  raw.at<uint16_t>(1, 1) = 4090;
  for (const Named& n : kOperations) {
    cv::Mat out;
    ASSERT_EQ(n.op(raw, out, params).code, 0) << n.name;
    // The four levels repeat over 2 by 2 cells in row order. Sample (3, 4) has index 2 * 1 + 0 = 2
    // and so level 60.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(out.at<uint16_t>(y, x), n.closed(raw.at<uint16_t>(y, x), black[2 * (y & 1) + (x & 1)], 4095))
            << n.name << " " << y << "," << x;
    // In place.
    cv::Mat same = raw.clone();
    // Source and destination are one matrix here, so reading a sample after it was overwritten
    // would give a different image.
    ASSERT_EQ(n.op(same, same, params).code, 0);
    EXPECT_EQ(cv::countNonZero(same != out), 0) << n.name;
  }
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawSubtractBlack(raw, out, params).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 0);
  ASSERT_EQ(ulv::isp::RawAddBackBlack(raw, out, params).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 124);
  EXPECT_EQ(out.at<uint16_t>(1, 1), 4095);
  ASSERT_EQ(ulv::isp::RawFillBlack(raw, out, params).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 64);
  ASSERT_EQ(ulv::isp::RawBlackAbsDiff(raw, out, params).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 4);
  EXPECT_EQ(out.at<uint16_t>(0, 1), 0);

  cv::Mat empty_out;
  // An image without rows counts as success and still gives the output its type.
  ASSERT_EQ(ulv::isp::RawSubtractBlack(cv::Mat(0, 4, CV_16UC1), empty_out, params).code, 0);
  EXPECT_EQ(empty_out.type(), CV_16UC1);
}

TEST(RawBlackLevel, WrongInputsFailAndLeaveTheOutputAlone) {
  static uint16_t data[16];
  const cv::cuda::GpuMat device(4, 4, CV_16UC1, data);
  const cv::Mat parent(6, 6, CV_16UC1, cv::Scalar(100));
  struct Case {
    const char* name;
    cv::_InputArray src;
    ulv::DngImageParams params;
    int code;
    const char* text;
  };
  const cv::Mat bgr(4, 4, CV_16UC3), bytes(4, 4, CV_8UC1), odd_rows(3, 4, CV_16UC1), odd_cols(4, 5, CV_16UC1);
  // This view has a valid size and type, but its rows start 12 bytes apart and hold 8, so only the
  // continuity rule can refuse it.
  const cv::Mat gaps = parent(cv::Rect(1, 1, 4, 4));
  const auto with = [](void (*change)(ulv::DngImageParams&)) {
    ulv::DngImageParams p = Record();
    change(p);
    return p;
  };
  const char* levels = "ulv: invalid black or white level.";
  const cv::Mat samples(4, 4, CV_16UC1, cv::Scalar(100));
  const Case cases[] = {
      {"device matrix", device, Record(), -3, "ulv: ?"},
      {"NaN black level", samples,
       with([](ulv::DngImageParams& p) { p.black_level[2] = std::numeric_limits<float>::quiet_NaN(); }), -10, levels},
      {"black level past 32 bits", samples, with([](ulv::DngImageParams& p) { p.black_level[1] = 3e9f; }), -10,
       levels},
      {"three channels", bgr, Record(), -10, "ulv: input should be CV_16UC1."},
      {"8-bit samples", bytes, Record(), -10, "ulv: input should be CV_16UC1."},
      {"odd height", odd_rows, Record(), -10, "ulv: input size should be even."},
      {"odd width", odd_cols, Record(), -10, "ulv: input size should be even."},
      {"row gaps", gaps, Record(), -10, "ulv: input rows should be continuous."},
  };
  for (const Named& n : kOperations) {
    for (const Case& c : cases) {
      // The output is smaller than every source in the table, so allocating it before the checks
      // would show in its size, and writing to it in the value 321.
      cv::Mat dst(2, 2, CV_16UC1, cv::Scalar(321));
      isp_test::LogCapture log;
      EXPECT_EQ(n.op(c.src, dst, c.params).code, c.code) << n.name << ", " << c.name;
      EXPECT_NE(log.Text().find(c.text), std::string::npos) << n.name << ", " << c.name << ": " << log.Text();
      EXPECT_EQ(dst.size(), cv::Size(2, 2));
      EXPECT_EQ(cv::countNonZero(dst != 321), 0) << n.name << ", " << c.name;
    }
  }
}

// The raw type does not matter, negative levels are levels, and only the
// add-back reads the white level (its low 16 bits clamp the sums).
TEST(RawBlackLevel, WhatTheOperationsDoNotExamine) {
  const cv::Mat raw = (cv::Mat_<uint16_t>(2, 2) << 10, 20, 30, 40);
  ulv::DngImageParams p = Record();
  p.raw_type = 7;
  p.black_level[0] = -5.f;
  p.white_level = std::numeric_limits<float>::quiet_NaN();
  cv::Mat out;
  // The NaN white level is not read by the subtraction, and 10 - (-5) gives 15; the add-back then
  // refuses the same record.
  ASSERT_EQ(ulv::isp::RawSubtractBlack(raw, out, p).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 15);
  EXPECT_EQ(ulv::isp::RawAddBackBlack(raw, out, p).code, -10);
  p.white_level = 65536.f + 50.f;
  ASSERT_EQ(ulv::isp::RawAddBackBlack(raw, out, p).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 5);
  EXPECT_EQ(out.at<uint16_t>(1, 1), 50);  // 40 + 70 clamped to the low 16 bits, 50
}

}  // namespace

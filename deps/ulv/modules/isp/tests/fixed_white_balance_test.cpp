/*
 * Checks white balancing of raw and BGR images, forward and inverse, on host matrices and through
 * the device entry points. Forward subtracts a black level and divides by a neutral; the inverse
 * multiplies and puts the black back. Black levels are given by position in the 2x2 cell and
 * neutrals by colour, so the raw type has to link the two. Other tests cover arguments that must
 * be refused with the output unchanged, and a grey world balance that works in place.
 */
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/core/cuda.hpp>

#include "isp/white_balance/fixed_white_balance.h"
#include "isp/white_balance/raw_balance_math.h"
#include "isp_test_support.h"

namespace {

const float kBlack64[4] = {64.f, 64.f, 64.f, 64.f};
// Neutrals of 1 for red, green and blue leave just the black level and the stretch at work.
const float kUnit[3] = {1.f, 1.f, 1.f};

TEST(RawWhiteBalancing, StretchesToWhiteAndDividesByTheGreenRelativeNeutral) {
  // Four different levels and three different neutrals, so that a mix-up of positions or colours
  // changes the result.
  const float black[4] = {64.f, 60.f, 62.f, 66.f};
  const float neutral[3] = {0.5f, 1.25f, 0.8f};
  const cv::Mat raw = isp_test::RandomImage(12, 18, CV_16UC1, 0, 4095);
  for (int raw_type = 0; raw_type < 4; ++raw_type) {
    cv::Mat out;
    ASSERT_EQ(ulv::isp::RawWhiteBalancing(raw, out, raw_type, black, 4095.f, neutral).code, 0);
    const uint32_t word = ulv::isp::FilterCodeFromRawType(raw_type);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 18; ++x) {
        // k counts the positions row by row: 0 and 1 on even rows, 2 and 3 on odd ones.
        const int k = 2 * (y & 1) + (x & 1);
        // Relative to green's 1.25, red divides by 0.4, green by 1 and blue by 0.64. The stretch
        // maps 4080, not the white level passed in, to 4095.
        const double d = (4080.0 - black[k]) * (neutral[ulv::isp::ColorAt(word, y, x)] / 1.25) / 4095.0;
        const double v = (raw.at<uint16_t>(y, x) - black[k]) / d + 0.5;
        // Adding 0.5 and truncating rounds to the nearest value. The tolerance of 1 absorbs
        // differences between the double arithmetic here and the function's own.
        ASSERT_NEAR(out.at<uint16_t>(y, x), std::min(std::max(std::trunc(v), 0.0), 4095.0), 1.0);
      }
  }
  // With black 64 and neutral 1, 4080 gives 4016 / (4016 / 4095) = 4095, 64 gives 0, and 30 would
  // be negative and is cut to 0.
  const cv::Mat probes = (cv::Mat_<uint16_t>(2, 2) << 4080, 64, 30, 2072);
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawWhiteBalancing(probes, out, 1, kBlack64, 4095.f, kUnit).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 4095);
  EXPECT_EQ(out.at<uint16_t>(0, 1), 0);
  EXPECT_EQ(out.at<uint16_t>(1, 0), 0);
}

TEST(RawWhiteBalancing, DevicePathKeepsTheBlackSubtractedRange) {
  // RGGB, position 0's black level everywhere, the neutral as it is (not
  // relative to green), no stretch: forward output up to white less black.
  // Red's neutral 2, green's 1, blue's 0.5; black 64 (position 0's).
  struct Sample {
    float n;
    uint16_t in, out;
  };
  // (1064 - 64) / 2 = 500. (3066 - 64) / 0.5 = 6004 is cut to 4095 - 64 = 4031, 30 lies below
  // black and gives 0, and 4095 reaches 4031 without a cut.
  const Sample forward[] = {{2.f, 1064, 500}, {0.5f, 3066, 4031}, {1.f, 30, 0}, {1.f, 4095, 4031}};
  for (const Sample& s : forward)
    EXPECT_EQ(ulv::isp::internal::DeviceForwardBalanceSample(s.in, 64.f, 4095.f, s.n), s.out) << s.in;
  // 500 * 2 + 64 = 1064 and 3000 * 0.5 + 64 = 1564. A 0 comes back as the black level, and 5000 +
  // 64 is cut to white.
  const Sample inverse[] = {{2.f, 500, 1064}, {0.5f, 3000, 1564}, {1.f, 0, 64}, {1.f, 5000, 4095}};
  for (const Sample& s : inverse)
    EXPECT_EQ(ulv::isp::internal::DeviceInverseBalanceSample(s.in, 64.f, 4095.f, s.n), s.out) << s.in;

  static uint16_t in_data[16], out_data[16];
  cv::cuda::GpuMat src(4, 4, CV_16UC1, in_data), dst(4, 4, CV_16UC1, out_data);
  // Headers over the same host array with another type or size, and an empty one. The device path
  // wants a ready output, while the host overload fills an empty cv::Mat.
  cv::cuda::GpuMat wrong_type(4, 4, CV_8UC1, out_data), wrong_size(2, 4, CV_16UC1, out_data), empty;
  struct Case {
    const char* name;
    cv::cuda::GpuMat* out;
    int code;
    const char* text;
  };
  // An empty GpuMat has type 0, which is CV_8UC1, so it is refused for its type and not for its
  // size. The device is reached once type and size both fit.
  const Case cases[] = {{"empty output", &empty, -10, "ulv: input output data type not matched. "},
                        {"8-bit output", &wrong_type, -10, "ulv: input output data type not matched. "},
                        {"smaller output", &wrong_size, -11, "ulv: output not initilized. "},
                        {"no device here", &dst, -1, "ulv: cuda error: no CUDA device"}};
  for (const Case& c : cases) {
    for (bool inverse : {false, true}) {
      isp_test::LogCapture log;
      const ulv::aError result = inverse
                                     ? ulv::isp::InvRawWhiteBalancing(src, *c.out, 1, kBlack64, 4095.f, kUnit)
                                     : ulv::isp::RawWhiteBalancing(src, *c.out, 1, kBlack64, 4095.f, kUnit);
      EXPECT_EQ(result.code, c.code) << c.name;
      EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name << ": " << log.Text();
    }
  }
  // Only positions 0 and 1 are compared for the warning.
  const char* kWarning = "ulv: 4-channel differnet black level for CUDA has not been implemented yet.";
  // The first set differs between the rows of the cell and must stay silent; the second differs
  // between positions 0 and 1 and must warn. The index therefore doubles as the expected answer.
  const float levels[2][4] = {{64.f, 64.f, 66.f, 66.f}, {64.f, 65.f, 64.f, 64.f}};
  for (int differ = 0; differ < 2; ++differ) {
    isp_test::LogCapture log;
    ulv::isp::RawWhiteBalancing(src, dst, 1, levels[differ], 4095.f, kUnit);
    const size_t at = log.Text().find(kWarning);
    EXPECT_EQ(at != std::string::npos, differ == 1) << log.Text();
    // The search runs backwards from the message, so the W has to stand before it in the log.
    if (at != std::string::npos) EXPECT_NE(log.Text().rfind(" W ", at), std::string::npos);
  }
}

TEST(InvRawWhiteBalancing, RestoresBlackAndStopsAtWhite) {
  const float neutral[3] = {0.5f, 1.f, 40.f};
  const cv::Mat raw = (cv::Mat_<uint16_t>(2, 2) << 0, 1000, 1000, 60000);
  cv::Mat out;
  // The inverse scales by the white level passed in, not by 4080: 1000 * 4031.5 / 4095.5 + 64 =
  // 1048.4 is stored as 1048. With a fractional white of 4095.5 the cut ends at 4095, the largest
  // whole value below it.
  ASSERT_EQ(ulv::isp::InvRawWhiteBalancing(raw, out, 1, kBlack64, 4095.5f, neutral).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 64);
  EXPECT_EQ(out.at<uint16_t>(0, 1), static_cast<int>(1000 * (4095.5f - 64) / 4095.5f + 64));
  EXPECT_EQ(out.at<uint16_t>(1, 1), 4095);  // a product beyond 65535
}

TEST(RawWhiteBalancing, OddSizesAndRowGapsStayInsideTheImage) {
  const cv::Mat raw = isp_test::RandomImage(5, 7, CV_16UC1, 0, 4095);
  // The views lie inside larger matrices, so a row's step is longer than its pixels. 5 by 7 leaves
  // a last row and column without a full cell, where a loop over whole cells could run past the
  // edge.
  const isp_test::Framed in = isp_test::FrameIn(raw, 4000);
  // 7777 is above the white level of 4095, so a balanced sample written into the border cannot
  // pass for the border value.
  isp_test::Framed out = isp_test::FrameIn(cv::Mat(5, 7, CV_16UC1, cv::Scalar(0)), 7777);
  ASSERT_EQ(ulv::isp::RawWhiteBalancing(in.view, out.view, 1, kBlack64, 4095.f, kUnit).code, 0);
  EXPECT_TRUE(isp_test::FrameUntouched(out, 7777));
  cv::Mat dense;
  ASSERT_EQ(ulv::isp::RawWhiteBalancing(raw, dense, 1, kBlack64, 4095.f, kUnit).code, 0);
  EXPECT_EQ(cv::countNonZero(out.view != dense), 0);
}

TEST(BgrWhiteBalancing, ChannelBlackLevelsFromTheRecord) {
  ulv::DngImageParams params;
  // GBRG puts green, blue, red, green at positions 0 to 3. Green has two levels, and the expected
  // one is the first, 10, not 40 or the mean.
  params.raw_type = ulv::isp::RAW_GBRG;
  params.black_level[0] = 10;  // green
  params.black_level[1] = 20;  // blue
  params.black_level[2] = 30;  // red
  params.black_level[3] = 40;  // green
  params.white_level = 1000;
  params.neutral[0] = 0.5f;
  params.neutral[2] = 2.f;
  const cv::Mat bgr(1, 1, CV_16UC3, cv::Scalar(500, 500, 500));
  cv::Mat out;
  ASSERT_EQ(ulv::isp::BgrWhiteBalancing(bgr, out, params).code, 0);
  // Divisors in B, G, R order, while neutral is stored R, G, B. Green's neutral keeps its default,
  // taken as 1 here. Blue gives (500 - 20) / 1.96 + 0.5 = 245.4, so 245; red gives 470 / 0.485 +
  // 0.5 = 969.6, so 969.
  const double e[3] = {2.0 * (1000 - 20) / 1000, (1000.0 - 10) / 1000, 0.5 * (1000 - 30) / 1000};
  const double b[3] = {20, 10, 30};
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(out.at<cv::Vec3w>(0, 0)[c], std::min(1000, static_cast<int>((500 - b[c]) / e[c] + 0.5)));
  // An unknown raw type is not refused here. Green comes out at 500, which is what a black level
  // of 0 gives.
  params.raw_type = 8;
  ASSERT_EQ(ulv::isp::BgrWhiteBalancing(bgr, out, params).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(0, 0)[1], 500);
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::BgrWhiteBalancing(cv::Mat(1, 1, CV_16UC1), out, params).code, -10);
  EXPECT_NE(log.Text().find("ulv: input output data type not matched. "), std::string::npos);
}

TEST(WhiteBalancing16U, DividesEachChannelByItsNeutral) {
  // Neutral is R, G, B and the pixel B, G, R: blue's 1000 / 0.5 = 2000 is cut to 1500, green stays
  // 1000 and red becomes 500. No black level takes part.
  const float neutral[3] = {2.f, 1.f, 0.5f};
  const cv::Mat bgr(1, 2, CV_16UC3, cv::Scalar(1000, 1000, 1000));
  cv::Mat out(1, 2, CV_16UC3);
  ASSERT_EQ(ulv::isp::internal::WhiteBalancing16U(bgr, out, 1500, neutral).code, 0);
  EXPECT_EQ(out.at<cv::Vec3w>(0, 1), cv::Vec3w(1500, 1000, 500));
  // A wrong output size gives -11 instead of a reallocation.
  cv::Mat wrong_size(2, 2, CV_16UC3);
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::internal::WhiteBalancing16U(bgr, wrong_size, 1500, neutral).code, -11);
  EXPECT_NE(log.Text().find("ulv: input output data size not match. "), std::string::npos);
}

// Levels that are no numbers or out of the 16-bit range, a white level at or
// below a black level, and neutrals that cannot be divided by: every balance
// refuses them and leaves its output as it was.
TEST(WhiteBalances, RefuseLevelsAndNeutralsWithoutAMeaning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float black, white;
    float neutral[3];
    const char* text;
  };
  const Case cases[] = {
      {"black no number", nan, 4095.f, {1.f, 1.f, 1.f}, "ulv: invalid black or white level."},
      {"white no number", 64.f, nan, {1.f, 1.f, 1.f}, "ulv: invalid black or white level."},
      {"white at black", 64.f, 64.f, {1.f, 1.f, 1.f}, "ulv: invalid black or white level."},
      {"negative black", -5.f, 4095.f, {1.f, 1.f, 1.f}, "ulv: invalid black or white level."},
      {"white above 16 bits", 0.f, 1e10f, {1.f, 1.f, 1.f}, "ulv: invalid black or white level."},
      {"green neutral 0", 64.f, 4095.f, {1.f, 0.f, 1.f}, "ulv: invalid neutral."},
      {"red neutral no number", 64.f, 4095.f, {nan, 1.f, 1.f}, "ulv: invalid neutral."},
      {"negative blue neutral", 64.f, 4095.f, {1.f, 1.f, -2.f}, "ulv: invalid neutral."},
  };
  const cv::Mat raw(4, 4, CV_16UC1, cv::Scalar(900));
  const cv::Mat bgr(4, 4, CV_16UC3, cv::Scalar::all(900));
  for (const Case& c : cases) {
    const float black4[4] = {c.black, c.black, c.black, c.black};
    const float black3[3] = {c.black, c.black, c.black};
    cv::Mat out(4, 4, CV_16UC1, cv::Scalar(7)), inv(4, 4, CV_16UC1, cv::Scalar(7));
    cv::Mat out_bgr(4, 4, CV_16UC3, cv::Scalar::all(7));
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::RawWhiteBalancing(raw, out, 1, black4, c.white, c.neutral).code, -10) << c.name;
    EXPECT_EQ(ulv::isp::InvRawWhiteBalancing(raw, inv, 1, black4, c.white, c.neutral).code, -10) << c.name;
    EXPECT_EQ(ulv::isp::BgrWhiteBalancing(bgr, out_bgr, black3, c.white, c.neutral).code, -10) << c.name;
    // One capture spans the three calls, so a count of 3 means that the raw, inverse and BGR
    // balances all gave this reason.
    EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 3) << c.name << ": " << log.Text();
    EXPECT_EQ(cv::countNonZero(out != 7) + cv::countNonZero(inv != 7), 0) << c.name;
    // countNonZero takes a single channel, hence the reshape.
    EXPECT_EQ(cv::countNonZero(out_bgr.reshape(1) != 7), 0) << c.name;
  }
  const float zero_green[3] = {1.f, 0.f, 1.f};
  cv::Mat out16(4, 4, CV_16UC3, cv::Scalar::all(7));
  EXPECT_EQ(ulv::isp::internal::WhiteBalancing16U(bgr, out16, 4095, zero_green).code, -10);
  EXPECT_EQ(cv::countNonZero(out16.reshape(1) != 7), 0);
  // On device matrices the levels are checked before anything else runs.
  static uint16_t in_data[16], out_data[16];
  cv::cuda::GpuMat src(4, 4, CV_16UC1, in_data), dst(4, 4, CV_16UC1, out_data);
  // With NaN at position 0 the answer is -10. Had the device been looked for first, it would be
  // -1.
  const float black4[4] = {nan, 64.f, 64.f, 64.f};
  EXPECT_EQ(ulv::isp::RawWhiteBalancing(src, dst, 1, black4, 4095.f, kUnit).code, -10);
}

TEST(GreyWorldRawBalance, EqualisesRedAndBlueToGreen) {
  // Above black 64 the means are 500 for red, 2000 for green and 1000 for blue, so the gains are 4
  // and 2: 500 * 4 + 64 and 1000 * 2 + 64 both give green's 2064.
  cv::Mat raw(4, 4, CV_16UC1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) raw.at<uint16_t>(y, x) = (y % 2 == 0 && x % 2 == 0) ? 564 : ((y % 2 && x % 2) ? 1064 : 2064);
  ulv::isp::whiteBalance(raw, 64, 4095, ulv::isp::RAW_RGGB);
  EXPECT_NEAR(raw.at<uint16_t>(0, 0), 2064, 1);
  EXPECT_NEAR(raw.at<uint16_t>(1, 1), 2064, 1);
  // Equal means give gains of 1, so a flat image must come back unchanged to the last bit.
  cv::Mat flat(4, 4, CV_16UC1, cv::Scalar(800));
  const cv::Mat before = flat.clone();
  ulv::isp::whiteBalance(flat, 64, 4095, ulv::isp::RAW_BGGR);
  EXPECT_EQ(cv::countNonZero(flat != before), 0);
  isp_test::LogCapture log;
  // The function's result is not a code, so a bad raw type is seen in the log and in the untouched
  // pixels.
  ulv::isp::whiteBalance(flat, 64, 4095, 5);
  EXPECT_NE(log.Text().find("whiteBalance: invailid raw type\n"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(flat != before), 0);
}

}  // namespace

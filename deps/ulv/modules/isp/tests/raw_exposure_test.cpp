/*
 * Tests an exposure step that measures its gain from the green samples and one that takes the gain
 * as an argument. Both scale samples about the black level and limit them to the white level, but
 * they treat samples below black differently. The automatic step also writes a record whose ISO
 * follows the gain, so the tests check image and record together. Refused calls must leave output
 * and record as they were.
 */
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/core/cuda.hpp>

#include "isp/curve/raw_exposure.h"
#include "isp_test_support.h"

namespace {

ulv::DngImageParams Levels(float black, float white) {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_RGGB;
  for (float& b : p.black_level) b = black;
  p.white_level = white;
  p.iso = 100;
  return p;
}

// Greens of 2096 (bin 131): the bright level is 2112, and with black 64 and
// white 4160 the gain is exactly 2. Red and blue carry the probes.
cv::Mat GainTwoRaw(const std::vector<uint16_t>& probes) {
  // The bin number comes from 2096 / 16 = 131, whose upper edge is 132 * 16 = 2112. The gain is
  // then (4160 - 64) / (2112 - 64) = 4096 / 2048 = 2.
  cv::Mat raw(8, 8, CV_16UC1, cv::Scalar(2096));
  int k = 0;
  for (int y = 0; y < 8; y += 2)
    for (int x = 0; x < 8; x += 2) {
      // Red takes probe k and blue probe k + 1, so five probes spread over 16 cells each reach
      // both colours.
      raw.at<uint16_t>(y, x) = probes[k % probes.size()];
      raw.at<uint16_t>(y + 1, x + 1) = probes[(k + 1) % probes.size()];
      ++k;
    }
  return raw;
}

TEST(RawAutoExposure, GainScalesAboutBlackAndScalesTheIso) {
  const ulv::DngImageParams in = Levels(64, 4160);
  const std::vector<uint16_t> probes = {64, 100, 4000, 5000, 30};
  const cv::Mat raw = GainTwoRaw(probes);
  cv::Mat out;
  ulv::DngImageParams params_out;
  ASSERT_EQ(ulv::isp::RawAutoExposure(raw, out, in, params_out, 0.f).code, 0);
  EXPECT_EQ(params_out.iso, 200u);
  EXPECT_EQ(params_out.white_level, in.white_level);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int s = raw.at<uint16_t>(y, x);
      // Samples at or below black pass unchanged, so 30 stays 30, and those above white become
      // white. In between, the half rounds the scaled value: 100 gives 36 * 2 + 64.5 = 136.5, cut
      // to 136, while 4000 gives 7936.5 and is limited to 4160.
      const int expected = s <= 64 ? s : (s > 4160 ? 4160 : std::min(4160, static_cast<int>((s - 64) * 2 + 64.5)));
      ASSERT_EQ(out.at<uint16_t>(y, x), expected) << s;
    }
}

TEST(RawAutoExposure, SaturatedGreensGiveAnExactCopy) {
  const ulv::DngImageParams in = Levels(64, 4095);
  const cv::Mat raw = isp_test::RandomImage(16, 16, CV_16UC1, 4000, 4095);
  cv::Mat out;
  ulv::DngImageParams params_out;
  ASSERT_EQ(ulv::isp::RawAutoExposure(raw, out, in, params_out, 0.01f).code, 0);
  EXPECT_EQ(cv::countNonZero(out != raw), 0);
  EXPECT_EQ(params_out.iso, 100u);
}

TEST(RawExposureComp, ScalesEveryCodeAboutBlack) {
  const ulv::DngImageParams in = Levels(64, 4095);
  const cv::Mat raw = (cv::Mat_<uint16_t>(2, 4) << 40, 10, 64, 100, 4000, 5000, 2000, 0);
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawExposureComp(raw, out, in, 2.f).code, 0);
  // Samples below black are scaled too, unlike in the automatic step: 40 gives (40 - 64) * 2 + 64
  // = 16, and 10 gives -44, clamped to 0. At the top 2000 still fits as 3936, while 4000 would
  // give 7936 and stops at 4095.
  const cv::Mat expected = (cv::Mat_<uint16_t>(2, 4) << 16, 0, 64, 136, 4095, 4095, 3936, 0);
  EXPECT_EQ(cv::countNonZero(out != expected), 0);

  isp_test::LogCapture log;
  ulv::DngImageParams unknown = in;
  // A raw type without a known layout stops the call, and the log names the inner call that
  // failed.
  unknown.raw_type = 6;
  EXPECT_EQ(ulv::isp::RawExposureComp(raw, out, unknown, 2.f).code, -10);
  EXPECT_NE(log.Text().find("GetFilterFromRawType(params_in.raw_type, &filter) failed: "), std::string::npos);
}

TEST(RawExposure, OddSizesStayInsideTheImage) {
  const ulv::DngImageParams in = Levels(64, 4095);
  const cv::Mat raw = isp_test::RandomImage(5, 7, CV_16UC1, 0, 4095);
  // The output is a view surrounded by samples of 12345, so a write past the odd last row or
  // column is found in the frame.
  isp_test::Framed out = isp_test::FrameIn(cv::Mat(5, 7, CV_16UC1, cv::Scalar(0)), 12345);
  ASSERT_EQ(ulv::isp::RawExposureComp(raw, out.view, in, 1.5f).code, 0);
  EXPECT_TRUE(isp_test::FrameUntouched(out, 12345));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const float v = (raw.at<uint16_t>(y, x) - 64) * 1.5f + 64.5f;
      // Clamping comes before the cast: a sample of 0 gives -64 * 1.5 + 64.5 = -31.5 and must end
      // as 0.
      ASSERT_EQ(out.view.at<uint16_t>(y, x), static_cast<int>(std::min(std::max(v, 0.f), 4095.f)));
    }
  isp_test::Framed auto_out = isp_test::FrameIn(cv::Mat(5, 7, CV_16UC1, cv::Scalar(0)), 12345);
  ulv::DngImageParams params_out;
  // A quarter of the range leaves the greens far below white, so the automatic gain can rise above
  // 1 and the scaling itself runs at the odd edges.
  ASSERT_EQ(ulv::isp::RawAutoExposure(cv::Mat(raw / 4), auto_out.view, in, params_out, 0.f).code, 0);
  EXPECT_TRUE(isp_test::FrameUntouched(auto_out, 12345));
}

// Levels, fractions and gains that are no numbers or out of their range give
// no picture: both functions refuse them, the output and record as they were.
TEST(RawExposure, RefusesLevelsAndGainsWithoutAMeaning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float black, white, clip_fraction, gain;
    const char* text;
  };
  const Case cases[] = {
      {"black no number", nan, 4095, 0.01f, 2.f, "ulv: invalid black or white level."},
      {"white no number", 64, nan, 0.01f, 2.f, "ulv: invalid black or white level."},
      {"white at black", 64, 64, 0.01f, 2.f, "ulv: invalid black or white level."},
      {"negative black", -1, 4095, 0.01f, 2.f, "ulv: invalid black or white level."},
      {"white above 16 bits", 0, 70000, 0.01f, 2.f, "ulv: invalid black or white level."},
  };
  const cv::Mat raw = GainTwoRaw({100, 200});
  for (const Case& c : cases) {
    cv::Mat out(8, 8, CV_16UC1, cv::Scalar(7)), comp(8, 8, CV_16UC1, cv::Scalar(7));
    ulv::DngImageParams params_out;
    // An ISO of 9 differs from the 100 of the input record, so a refused call that copied the
    // record would be noticed.
    params_out.iso = 9;
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::RawAutoExposure(raw, out, Levels(c.black, c.white), params_out, c.clip_fraction).code, -10)
        << c.name;
    EXPECT_EQ(ulv::isp::RawExposureComp(raw, comp, Levels(c.black, c.white), c.gain).code, -10) << c.name;
    // One message from each of the two functions.
    EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 2) << c.name;
    EXPECT_EQ(cv::countNonZero(out != 7) + cv::countNonZero(comp != 7), 0) << c.name;
    EXPECT_EQ(params_out.iso, 9u) << c.name;
  }
  for (float clip : {nan, -0.5f, 1.5f}) {
    cv::Mat out;
    ulv::DngImageParams params_out;
    EXPECT_EQ(ulv::isp::RawAutoExposure(raw, out, Levels(64, 4160), params_out, clip).code, -10) << clip;
    EXPECT_TRUE(out.empty());
  }
  // A gain of 0 is refused along with negative ones, and infinity along with NaN; the output is
  // not even allocated.
  for (float gain : {nan, 0.f, -2.f, std::numeric_limits<float>::infinity()}) {
    cv::Mat out;
    EXPECT_EQ(ulv::isp::RawExposureComp(raw, out, Levels(64, 4160), gain).code, -10) << gain;
    EXPECT_TRUE(out.empty());
  }
}

// Greens that never rise above their black level give no bright end to
// raise: an exact copy and the same ISO, not an image blown to white.
TEST(RawAutoExposure, NoGreenAboveBlackGivesACopy) {
  cv::Mat raw(8, 8, CV_16UC1, cv::Scalar(48));
  // The bright reds show that only green is measured: counted in, they would supply a bright end
  // and a gain above 1.
  for (int y = 0; y < 8; y += 2)
    for (int x = 0; x < 8; x += 2) raw.at<uint16_t>(y, x) = 900;  // red, well above black
  cv::Mat out;
  ulv::DngImageParams params_out;
  ASSERT_EQ(ulv::isp::RawAutoExposure(raw, out, Levels(64, 4095), params_out, 0.f).code, 0);
  EXPECT_EQ(cv::countNonZero(out != raw), 0);
  EXPECT_EQ(params_out.iso, 100u);
}

TEST(RawExposure, DeviceMatricesAreRefusedSilently) {
  static uint16_t data[16];
  cv::cuda::GpuMat device(4, 4, CV_16UC1, data), device_out;
  ulv::DngImageParams params_out;
  isp_test::LogCapture log;
  EXPECT_EQ(ulv::isp::RawAutoExposure(device, device_out, Levels(0, 4095), params_out, 0.f).code, -3);
  EXPECT_EQ(ulv::isp::RawExposureComp(device, device_out, Levels(0, 4095), 2.f).code, -3);
  EXPECT_EQ(log.Text(), "");
}

}  // namespace

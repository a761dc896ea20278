/*
 * Checks the correction of colour fringes that grow with the distance from the lens centre, on raw
 * mosaics made of stacked strips, one per lens. The lens type at the end of the offset text
 * selects a table of radial shifts, and red and blue samples are fetched from further out by that
 * shift while green stays put. Images whose values equal or scale with the radius turn a shift in
 * position into a predictable rise in value. Further tests cover in-place use, skipped or refused
 * input and the radial remap of a float plane.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/core/cuda.hpp>

#include "isp/color/chromatic_aberration.h"
#include "isp/common/raw_type.h"
#include "isp_test_support.h"

namespace {

using namespace ulv::isp;

// A two-lens offset text of the legacy layout with `lens_type` in its type field.
std::string TwoLensOffset(int lens_type) {
  return "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_" + std::to_string(lens_type);
}

TEST(ChromaticAberration, LensTypeChoosesItsTable) {
  struct Case {
    int lens_type;
    double radius_scale;
    size_t entries;
  };
  // Types without a table give an empty one with scale 0 and log one message; the others must log
  // none.
  const Case cases[] = {{41, 4.712, 13}, {19, 4.712, 13}, {50, 4.712, 11}, {81, 4.712, 11}, {34, 6.2, 11},
                        {35, 13.142, 11}, {58, 6.4, 11},  {80, 6.4, 11},   {13, 0, 0},      {300, 0, 0}};
  for (const Case& c : cases) {
    isp_test::LogCapture log;
    const color::CaInfo t = color::CaInfoFromLensType(c.lens_type);
    EXPECT_EQ(t.radius.size(), c.entries) << c.lens_type;
    EXPECT_EQ(t.radius_scale, c.radius_scale) << c.lens_type;
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: no chroma aberration info for this lens type. "),
              c.entries == 0 ? 1 : 0);
  }
  // Linear between entries, the last entry beyond the table.
  const color::CaInfo b = color::CaInfoFromLensType(41);
  // ShiftAt returns the red shift first and the blue shift second.
  EXPECT_NEAR(color::ShiftAt(b, 0.1).second, 0.0001, 1e-12);
  EXPECT_NEAR(color::ShiftAt(b, 1.5).first, 0.0006, 1e-12);
  EXPECT_EQ(color::ShiftAt(b, 9.0).second, 0.002);
}

// A raw image whose red and blue samples hold their distance from the strip
// centre and whose green samples hold 7.
cv::Mat RadialRamp(int w, int hs, int strips, int raw_type) {
  const uint32_t filters = FilterCodeFromRawType(raw_type);
  cv::Mat raw(hs * strips, w, CV_16UC1);
  for (int y = 0; y < raw.rows; ++y)
    for (int x = 0; x < w; ++x) {
      // The modulo restarts the radius in each strip, so every strip has its own centre. The
      // largest value for 400 x 300 is about 2493, well within 16 bits.
      const double dy = (y % hs) - (hs - 1) * 0.5, dx = x - (w - 1) * 0.5;
      raw.at<uint16_t>(y, x) = ColorAt(filters, y, x) == 1 ? 7 : static_cast<uint16_t>(10 * std::hypot(dx, dy));
    }
  return raw;
}

TEST(ChromaticAberration, RedAndBlueComeFromFurtherOutAlongTheirRay) {
  const int w = 400, hs = 300;
  for (int raw_type : {RAW_RGGB, RAW_GRBG}) {
    const cv::Mat raw = RadialRamp(w, hs, 2, raw_type);
    cv::Mat out;
    ASSERT_EQ(RawChromaticAberrationFix(raw, out, TwoLensOffset(35), raw_type).code, 0);
    const color::CaInfo table = color::CaInfoFromLensType(35);
    const uint32_t filters = FilterCodeFromRawType(raw_type);
    // The table's radius unit is tied to the longer strip side: 400 / 13.142 gives about 30.4
    // pixels. A table shift of 0.01 would then move a sample by 0.304 pixels and raise it by about
    // 3.
    const double pixels_per_unit = std::max(w, hs) / table.radius_scale;
    // The odd steps 7 and 5 alternate between even and odd rows and columns, so all four positions
    // of the mosaic cell are visited.
    for (int y = 20; y < 2 * hs - 20; y += 7)
      for (int x = 20; x < w - 20; x += 5) {
        const int c = ColorAt(filters, y, x);
        const int src = raw.at<uint16_t>(y, x), got = out.at<uint16_t>(y, x);
        // Green is compared before the strip borders are skipped, so it must also be unchanged at
        // the seam between the strips.
        if (c == 1) {
          ASSERT_EQ(got, src);
          continue;
        }
        // Near a strip's upper and lower edge a sample from further out could fall outside the
        // strip, where the ramp no longer predicts the value.
        if (y % hs < 20 || y % hs >= hs - 20) continue;
        // The shift is looked up at the cell's top-left corner; on a ramp of 10 per pixel
        // the sample gains ten times its shift in pixels.
        const double cy = (hs - 1) * 0.5, cx = (w - 1) * 0.5;
        const double rn = std::hypot((y % hs & ~1) - cy, (x & ~1) - cx) / pixels_per_unit;
        const auto [red, blue] = color::ShiftAt(table, rn);
        const double gain = 10 * (c == 0 ? red : blue) * pixels_per_unit;
        EXPECT_NEAR(got, src + gain, 2.0 + 0.02 * src) << y << "," << x;
      }
  }
}

TEST(ChromaticAberration, InPlaceAndSeparateAgree) {
  const cv::Mat raw = isp_test::RandomImage(120, 160, CV_16UC1, 0, 4095);
  cv::Mat separate, same = raw.clone();
  ASSERT_EQ(RawChromaticAberrationFix(raw, separate, TwoLensOffset(41), RAW_BGGR).code, 0);
  ASSERT_EQ(RawChromaticAberrationFix(same, same, TwoLensOffset(41), RAW_BGGR).code, 0);
  EXPECT_EQ(cv::norm(separate, same, cv::NORM_INF), 0.0);
  // Guards against a correction that does nothing, which would pass the comparison above as well.
  EXPECT_GT(cv::norm(separate, raw, cv::NORM_INF), 0.0);
}

TEST(ChromaticAberration, SkipsOrRefusesWhatItCannotCorrect) {
  const cv::Mat raw = isp_test::RandomImage(40, 40, CV_16UC1, 0, 4095);
  ulv::DngImageParams params;
  params.iso = 100;
  params.exposure_time = 0.01f;
  params.f_number = 2.f;
  struct Case {
    std::string offset;
    uint32_t iso;
    int raw_type, code;
    const char* text;
  };
  // The first row also has ISO 0 and still succeeds: a missing offset text is noticed before the
  // capture parameters are checked. The second row shows the same ISO refused once a text is
  // present.
  const Case cases[] = {
      {"", 0, RAW_RGGB, 0, "ulv: no offset string, skip CA"},
      {TwoLensOffset(41), 0, RAW_RGGB, -10, "ulv: invalid dng parameters. "},
      {TwoLensOffset(13), 100, RAW_RGGB, 0, "ulv: no chroma aberration info for this lens type. "},
      {"not an offset", 100, RAW_RGGB, -10, "ulv: invalid offset string"},
      {TwoLensOffset(41), 100, 9, -10, "GetFilterFromRawType(raw_type, &filter_code) failed: -10:invalid param "},
  };
  for (const Case& c : cases) {
    params.lens_offset = c.offset;
    params.iso = c.iso;
    params.raw_type = c.raw_type;
    // A 2 x 2 destination differs from the 40 x 40 input, so an output allocated too early shows
    // in its size.
    cv::Mat dst(2, 2, CV_16UC1, cv::Scalar(3));
    isp_test::LogCapture log;
    EXPECT_EQ(RawChromaticAberrationFix(raw, dst, params).code, c.code) << c.text;
    EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 1) << c.text;
    if (c.raw_type != 9) EXPECT_EQ(dst.size(), cv::Size(2, 2)) << c.text;
  }
  // Two strips of 21 rows: no whole 2 x 2 cells.
  cv::Mat dst;
  EXPECT_EQ(RawChromaticAberrationFix(cv::Mat(42, 40, CV_16UC1), dst, TwoLensOffset(41), RAW_RGGB).code, -10);
  // Device matrices have no host pixels to correct: refused, not thrown.
  static uint16_t pixels[40 * 40];
  cv::cuda::GpuMat device(40, 40, CV_16UC1, pixels), device_dst;
  isp_test::LogCapture log;
  // The first call has the device matrix as input, the second as output; each must log its own
  // message.
  EXPECT_EQ(RawChromaticAberrationFix(device, dst, TwoLensOffset(41), RAW_RGGB).code, -3);
  EXPECT_EQ(RawChromaticAberrationFix(raw, device_dst, TwoLensOffset(41), RAW_RGGB).code, -3);
  EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: unsupported data type."), 2);
  EXPECT_TRUE(device_dst.empty());
}

TEST(ChromaticAberration, RadialRemapMovesOutwardsByTheShift) {
  const int n = 101;
  cv::Mat ramp(n, n, CV_32FC1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) ramp.at<float>(y, x) = static_cast<float>(std::hypot(x - 50.0, y - 50.0));
  cv::Mat same = ramp.clone();
  // The first list holds the shifts, the second the radii they belong to. Radius 100 covers the
  // corners at about 70.7, so a shift of 0 must reproduce the whole image.
  ASSERT_EQ(color::RadialRemap(same, {0, 0}, {0, 100}).code, 0);
  EXPECT_LT(cv::norm(same, ramp, cv::NORM_INF), 1e-4);
  cv::Mat empty;
  EXPECT_EQ(color::RadialRemap(empty, {0, 3}, {0, 10}).code, -10);
  cv::Mat moved = ramp.clone();
  // The shift climbs to 3 at radius 10 and stays there.
  ASSERT_EQ(color::RadialRemap(moved, {0, 3, 3}, {0, 10, 100}).code, 0);
  for (int y = 25; y < 75; ++y)
    for (int x = 25; x < 75; ++x)
      if (ramp.at<float>(y, x) > 12 && ramp.at<float>(y, x) < 24)
        EXPECT_NEAR(moved.at<float>(y, x), ramp.at<float>(y, x) + 3, 0.05) << y << "," << x;
}

}  // namespace

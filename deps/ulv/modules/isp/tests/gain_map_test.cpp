/*
 * Checks how a coarse map of gains, four planes stacked by rows with one for each cell position,
 * is spread over a raw or BGR image. WithMap packs a map and levels into the parameters, and MapAt
 * gives the reference gain that the tests apply themselves and compare. The raw version normalises
 * the map and scales about the black level into a separate output; the BGR version takes the gains
 * as stored and works in place.
 */
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/core/cuda.hpp>

#include "isp/curve/gain_map.h"
#include "isp_test_support.h"

namespace {

// Copying a cv::Mat copies just its header, so the returned parameters share their gains with the
// caller's map. A test that changes one gain has to clone the map first.
ulv::DngImageParams WithMap(cv::Mat map, float black = 64.f, float white = 4095.f) {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_RGGB;
  for (float& b : p.black_level) b = black;
  p.white_level = white;
  p.gain_map = map;
  return p;
}

// The map bilinear at (y, x) in map cells, lower taps weighted by 1 - frac.
float MapAt(const cv::Mat& plane, float y, float x) {
  // The cast rounds down for coordinates of 0 and above, which is what the tests pass. At the edge
  // the second tap is held on the plane: y = 2 in three rows gives y0 = y1 = 2 and fy = 0.
  const int y0 = static_cast<int>(y), x0 = static_cast<int>(x);
  const int y1 = std::min(plane.rows - 1, y0 + 1), x1 = std::min(plane.cols - 1, x0 + 1);
  const float fy = y - y0, fx = x - x0;
  return (1 - fy) * ((1 - fx) * plane.at<float>(y0, x0) + fx * plane.at<float>(y0, x1)) +
         fy * ((1 - fx) * plane.at<float>(y1, x0) + fx * plane.at<float>(y1, x1));
}

TEST(RawGainMap, NormalisedMapScalesEachSampleAboutItsBlack) {
  const cv::Mat map = isp_test::RandomImage(4 * 3, 4, CV_32FC1, 1, 3, 11);
  const ulv::DngImageParams params = WithMap(map);
  const cv::Mat raw = isp_test::RandomImage(20, 30, CV_16UC1, 0, 4095);
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawGainMap(raw, out, params).code, 0);
  double min_gain;
  cv::minMaxLoc(map, &min_gain);
  // The map is divided by its smallest gain less 1e-5, which brings that gain to just above 1. A
  // smallest gain of 1 becomes 1.00001.
  const double scale = 1.0 / (min_gain - 1e-5);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const int p = 2 * (y & 1) + (x & 1);
      const cv::Mat plane = map.rowRange(3 * p, 3 * p + 3);
      // The four samples of a cell share one map coordinate, half a sample past its first row and
      // column. For y = 7 that is 6.5 / 19 * 2 = 0.684; the last row gives 18.5 / 19 * 2 = 1.947,
      // just short of the plane's edge.
      const float my = ((y & ~1) + 0.5f) / 19.f * 2.f, mx = ((x & ~1) + 0.5f) / 29.f * 3.f;
      // The gain acts on the distance from black, so a sample of 64 stays 64 whatever the gain.
      const double v = MapAt(plane, my, mx) * scale * (raw.at<uint16_t>(y, x) - 64) + 64 + 0.5;
      ASSERT_NEAR(out.at<uint16_t>(y, x), std::min(std::max(std::trunc(v), 0.0), 4095.0), 1.0) << y << "," << x;
    }
}

TEST(RawGainMap, UnitMapKeepsSamplesAndADoubledPlaneDoublesItsPosition) {
  cv::Mat raw(4, 4, CV_16UC1, cv::Scalar(1000));
  raw.at<uint16_t>(2, 2) = 4000;
  raw.at<uint16_t>(0, 2) = 20;
  cv::Mat out;
  ASSERT_EQ(ulv::isp::RawGainMap(raw, out, WithMap(cv::Mat(8, 2, CV_32FC1, cv::Scalar(1.f)))).code, 0);
  EXPECT_EQ(out.at<uint16_t>(1, 1), 1000);
  cv::Mat doubled(8, 2, CV_32FC1, cv::Scalar(1.f));
  // Plane 0 serves even rows and even columns. The other planes keep the minimum at 1, so
  // normalising leaves the 2 in place; a map of 2 throughout would come out near 1. 1000 becomes 2
  // * 936 + 64 = 1936, 4000 would become 7936 and 20 would become -24.
  doubled.rowRange(0, 2).setTo(2.f);
  ASSERT_EQ(ulv::isp::RawGainMap(raw, out, WithMap(doubled)).code, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 1936);
  EXPECT_EQ(out.at<uint16_t>(0, 1), 1000);
  EXPECT_EQ(out.at<uint16_t>(2, 2), 4095);  // above white
  EXPECT_EQ(out.at<uint16_t>(0, 2), 0);     // below 0

  cv::Mat copy;
  isp_test::LogCapture log;
  // An empty map means a plain copy without a log line; BgrGainMap leaves a message in that case.
  ASSERT_EQ(ulv::isp::RawGainMap(raw, copy, WithMap(cv::Mat())).code, 0);
  EXPECT_EQ(cv::countNonZero(copy != raw), 0);
  EXPECT_EQ(log.Text(), "");
}

TEST(RawGainMap, OddSizesStayInsideTheImage) {
  const cv::Mat raw = isp_test::RandomImage(7, 9, CV_16UC1, 100, 2000);
  isp_test::Framed out = isp_test::FrameIn(cv::Mat(7, 9, CV_16UC1, cv::Scalar(0)), 54321);
  // The view already has the right size and type, so it is written where it lies and the frame
  // around it can reveal a stray write.
  ASSERT_EQ(ulv::isp::RawGainMap(raw, out.view, WithMap(cv::Mat(8, 3, CV_32FC1, cv::Scalar(1.f)))).code, 0);
  EXPECT_TRUE(isp_test::FrameUntouched(out, 54321));
  cv::Mat diff;
  cv::absdiff(out.view, raw, diff);
  double worst;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
}

TEST(BgrGainMap, StoredGainsMultiplyEachChannelUpToWhite) {
  const cv::Mat map = isp_test::RandomImage(4 * 2, 3, CV_32FC1, 1, 2, 5);
  // With gains up to 2 and samples up to 30000, products stay within the white level of 60000.
  // Clipping is left to the flat image below.
  const ulv::DngImageParams params = WithMap(map, 0.f, 60000.f);
  const cv::Mat image = isp_test::RandomImage(9, 11, CV_16UC3, 0, 30000);
  // BgrGainMap overwrites its argument, so the samples to compare with stay behind in image.
  cv::Mat out = image.clone();
  // params shares the map's pixels, so this copy shows whether the function wrote into them, for
  // instance while averaging the two green planes.
  const cv::Mat map_before = map.clone();
  ASSERT_EQ(ulv::isp::BgrGainMap(out, params).code, 0);
  EXPECT_EQ(cv::countNonZero(map != map_before), 0);
  // RGGB: blue is plane 3, green the mean of planes 1 and 2, red plane 0.
  const cv::Mat blue = map.rowRange(6, 8), red = map.rowRange(0, 2);
  const cv::Mat green = (map.rowRange(2, 4) + map.rowRange(4, 6)) / 2;
  const cv::Mat planes[3] = {blue, green, red};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x)
      for (int c = 0; c < 3; ++c) {
        // The coordinate is the pixel's own position, without the cell rounding of the raw
        // version. Row 8 of 9 lands on plane row 1, column 10 of 11 on plane column 2.
        const float g = MapAt(planes[c], y / 8.f * 1.f, x / 10.f * 2.f);
        const float v = g * image.at<cv::Vec3w>(y, x)[c] + 0.5f;
        ASSERT_NEAR(out.at<cv::Vec3w>(y, x)[c], std::min(std::trunc(v), 60000.f), 1.0);
      }
  cv::Mat flat(2, 2, CV_16UC3, cv::Scalar(0, 1000, 3000));
  // Four rows by one column leave a single gain in a plane, so there is no second tap to blend
  // with. 1000 doubles to 2000, and 3000 is cut from 6000 to 4095.
  ASSERT_EQ(ulv::isp::BgrGainMap(flat, WithMap(cv::Mat(4, 1, CV_32FC1, cv::Scalar(2.f)), 0.f, 4095.f)).code, 0);
  EXPECT_EQ(flat.at<cv::Vec3w>(1, 1), cv::Vec3w(0, 2000, 4095));

  isp_test::LogCapture log;
  ASSERT_EQ(ulv::isp::BgrGainMap(flat, WithMap(cv::Mat())).code, 0);
  EXPECT_NE(log.Text().find("ulv: skip since gain map is empty. "), std::string::npos);
}

TEST(GainMaps, Refusals) {
  const ulv::DngImageParams params = WithMap(cv::Mat(4, 2, CV_32FC1, cv::Scalar(1.f)));
  static uint16_t data[48];
  cv::cuda::GpuMat device(4, 4, CV_16UC1, data), device_out;
  cv::Mat out;
  {
    isp_test::LogCapture log;
    // Device matrices get -3 and no log line, which sets them apart from the -10 of the refusals
    // below.
    EXPECT_EQ(ulv::isp::RawGainMap(device, device_out, params).code, -3);
    EXPECT_EQ(log.Text(), "");
  }
  struct Case {
    const char* name;
    std::function<ulv::aError()> call;
    const char* text;
  };
  ulv::DngImageParams bad_map = params;
  // Three rows cannot be split into four planes.
  bad_map.gain_map = cv::Mat(3, 2, CV_32FC1, cv::Scalar(1.f));
  ulv::DngImageParams bad_type = params;
  bad_type.raw_type = 7;
  cv::Mat bgr(2, 2, CV_16UC3, cv::Scalar(1, 1, 1));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ulv::DngImageParams nan_map = params;
  nan_map.gain_map = params.gain_map.clone();
  // The map has one row per plane, so this spoils plane 2 alone. One bad gain must be enough for a
  // refusal.
  nan_map.gain_map.at<float>(2, 1) = nan;
  ulv::DngImageParams zero_map = params;
  zero_map.gain_map = params.gain_map.clone();
  zero_map.gain_map.at<float>(0, 0) = 0.f;
  ulv::DngImageParams nan_black = params;
  nan_black.black_level[2] = nan;
  ulv::DngImageParams white_at_black = params;
  // White equal to black 64 is the limit case, a range of 0.
  white_at_black.white_level = 64.f;
  ulv::DngImageParams nan_white = params;
  nan_white.white_level = nan;
  // The lambdas capture by reference, so out and bgr are shared between cases and the two checks
  // after the loop cover them together.
  const Case cases[] = {
      {"raw of 8 bits", [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_8UC1), out, params); },
       "ulv: input is empty or not CV_16UC1"},
      {"bgr of one channel",
       [&] {
         cv::Mat gray(2, 2, CV_16UC1);
         return ulv::isp::BgrGainMap(gray, params);
       },
       "ulv: input is empty or not CV_16UC3"},
      {"map of three rows", [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_16UC1), out, bad_map); },
       "ulv: gain map should be CV_32FC1 with four planes"},
      {"unknown raw type", [&] { return ulv::isp::BgrGainMap(bgr, bad_type); },
       "GetFilterFromRawType(params.raw_type, &filter) failed: "},
      {"raw map with a gain of no number",
       [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_16UC1), out, nan_map); },
       "ulv: gain map holds gains without a meaning."},
      {"bgr map with a gain of no number", [&] { return ulv::isp::BgrGainMap(bgr, nan_map); },
       "ulv: gain map holds gains without a meaning."},
      {"raw map with a gain of 0", [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_16UC1), out, zero_map); },
       "ulv: gain map holds gains without a meaning."},
      {"raw black of no number", [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_16UC1), out, nan_black); },
       "ulv: invalid black or white level."},
      {"raw white at black", [&] { return ulv::isp::RawGainMap(cv::Mat(2, 2, CV_16UC1), out, white_at_black); },
       "ulv: invalid black or white level."},
      {"bgr white of no number", [&] { return ulv::isp::BgrGainMap(bgr, nan_white); },
       "ulv: invalid white level."},
  };
  for (const Case& c : cases) {
    isp_test::LogCapture log;
    EXPECT_EQ(c.call().code, -10) << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name << ": " << log.Text();
  }
  EXPECT_EQ(bgr.at<cv::Vec3w>(1, 1), cv::Vec3w(1, 1, 1));
  EXPECT_TRUE(out.empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "demosaic_fixtures.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic.h"
#include "isp/demosaic/dfpd_demosaic.h"
#include "isp/demosaic/ldi_demosaic.h"
#include "isp/demosaic/linear_demosaic.h"
#include "isp/demosaic/rcd_demosaic.h"
#include "isp/demosaic/rcd_kernels.h"
#include "isp/demosaic/simple_demosaic.h"
#include "isp_test_support.h"

namespace {

using namespace ulv::isp;

const int kRawTypes[] = {RAW_GRBG, RAW_RGGB, RAW_BGGR, RAW_GBRG};
const int kAlgorithms[] = {DEMOSAIC_RCD, DEMOSAIC_DFPD, DEMOSAIC_SIMPLE, DEMOSAIC_LDI, DEMOSAIC_LINEAR};

cv::Mat DemosaicOf(const cv::Mat& raw, int raw_type, int algorithm, int output_rgb = 0, float max_value = 65535.f) {
  auto d = Demosaic::Create(raw_type, max_value, algorithm, output_rgb);
  cv::Mat out;
  d->exec(raw, out);
  return out;
}

int MaxDiff(const cv::Mat& a, const cv::Mat& b) {
  double m = 0;
  cv::Mat d;
  cv::absdiff(a, b, d);
  cv::minMaxLoc(d.reshape(1), nullptr, &m);
  return static_cast<int>(m);
}

TEST(Demosaic, CreateMakesTheAlgorithmOfItsNumber) {
  for (int a : kAlgorithms) {
    auto d = Demosaic::Create(RAW_BGGR, 4095.f, a, 1);
    ASSERT_NE(d, nullptr);
    DemosaicImpl* impl = &d->impl();
    const bool right[] = {dynamic_cast<RCDDemosaic*>(impl) != nullptr, dynamic_cast<DFPDDemosaic*>(impl) != nullptr,
                          dynamic_cast<SimpleDemosaic*>(impl) != nullptr, dynamic_cast<LDIDemosaic*>(impl) != nullptr,
                          dynamic_cast<LinearDemosaic*>(impl) != nullptr};
    EXPECT_TRUE(right[a]) << a;
    EXPECT_EQ(impl->filters(), 0x16161616u);
    EXPECT_EQ(impl->max_value(), 4095.f);
    EXPECT_EQ(impl->output_rgb(), 1);
  }
  for (int a : {5, -1}) {
    isp_test::LogCapture log;
    EXPECT_EQ(Demosaic::Create(RAW_RGGB, 65535.f, a, 0), nullptr);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: not implemented yet."), 1);
  }
}

// Each colour constant: every algorithm gives the three constants back at
// every pixel, frame included, on every pattern and on sizes with no tile,
// one tile, a last tile of three and several tiles.
TEST(Demosaic, FlatColourComesBackEverywhere) {
  const cv::Vec3w colour(9000, 21000, 14000);
  for (const cv::Size size : {cv::Size(8, 8), cv::Size(13, 13), cv::Size(71, 71), cv::Size(140, 76)})
    for (int raw_type : kRawTypes) {
      const cv::Mat raw = isp_test::MosaicOf(cv::Mat(size, CV_16UC3, colour), raw_type);
      for (int a : kAlgorithms) {
        const cv::Mat out = DemosaicOf(raw, raw_type, a);
        ASSERT_EQ(out.type(), CV_16UC3);
        ASSERT_LE(MaxDiff(out, cv::Mat(size, CV_16UC3, colour)), 1) << size << " " << raw_type << " " << a;
      }
    }
}

TEST(Demosaic, OutputRgbSwapsEveryPixel) {
  const cv::Mat scene = isp_test::PhotoLikeScene(90, 140);
  for (int a : kAlgorithms) {
    const cv::Mat raw = isp_test::MosaicOf(scene, RAW_GBRG);
    cv::Mat bgr = DemosaicOf(raw, RAW_GBRG, a, 0), rgb = DemosaicOf(raw, RAW_GBRG, a, 1), swapped;
    cv::cvtColor(bgr, swapped, cv::COLOR_BGR2RGB);
    EXPECT_EQ(MaxDiff(rgb, swapped), 0) << a;
  }
}

TEST(Demosaic, LinearMatchesOpenCvBilinearInTheInterior) {
  // The OpenCV code names the pattern from the second row and column.
  const std::pair<int, int> patterns[] = {{RAW_RGGB, cv::COLOR_BayerBG2BGR},
                                          {RAW_BGGR, cv::COLOR_BayerRG2BGR},
                                          {RAW_GRBG, cv::COLOR_BayerGB2BGR},
                                          {RAW_GBRG, cv::COLOR_BayerGR2BGR}};
  const cv::Mat scene = isp_test::PhotoLikeScene(120, 160);
  for (const auto& [raw_type, code] : patterns) {
    const cv::Mat raw = isp_test::MosaicOf(scene, raw_type);
    cv::Mat ours = DemosaicOf(raw, raw_type, DEMOSAIC_LINEAR), theirs;
    cv::demosaicing(raw, theirs, code);
    const cv::Rect inner(5, 5, raw.cols - 10, raw.rows - 10);
    EXPECT_LE(MaxDiff(ours(inner), theirs(inner)), 1) << raw_type;
  }
}

// A type or size check that fails leaves the output as it was: no algorithm
// runs on what it cannot read or write.
TEST(Demosaic, RefusedContainersAreNotWritten) {
  const cv::Mat raw = isp_test::MosaicOf(isp_test::PhotoLikeScene(32, 40), RAW_RGGB);
  struct Case {
    cv::Mat in, out;
    const char* text;
  };
  const Case cases[] = {
      {cv::Mat(32, 40, CV_8UC1, cv::Scalar(9)), cv::Mat(32, 40, CV_16UC3, cv::Scalar::all(7)),
       "ulv: input must be CV_16UC1"},
      {raw, cv::Mat(30, 40, CV_16UC3, cv::Scalar::all(7)), "ulv: output must be CV_16UC3 with same size as input"},
      {raw, cv::Mat(32, 40, CV_8UC3, cv::Scalar::all(7)), "ulv: output must be CV_16UC3 with same size as input"},
      {raw(cv::Rect(0, 0, 20, 32)), cv::Mat(32, 20, CV_16UC3, cv::Scalar::all(7)),
       "ulv: input and output must be continuous"},
  };
  for (int a : kAlgorithms)
    for (const Case& c : cases) {
      cv::Mat out = c.out.clone();
      const cv::Mat before = out.clone();
      isp_test::LogCapture log;
      Demosaic::Create(RAW_RGGB, 65535.f, a, 0)->exec(c.in, out);
      EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 1) << c.text;
      EXPECT_EQ(cv::norm(out.reshape(1), before.reshape(1), cv::NORM_INF), 0.0) << a << " " << c.text;
    }
  // Mixed container kinds: nothing runs.
  isp_test::LogCapture log;
  cv::cuda::GpuMat device;
  Demosaic::Create(RAW_RGGB, 65535.f, DEMOSAIC_LINEAR, 0)->exec(raw, device);
  EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: Unknown input data type, or input out type not matching. "), 1);
  EXPECT_TRUE(device.empty());
  // Device matrices where no CUDA device answers: refused before anything is bound.
  isp_test::LogCapture no_device;
  cv::cuda::GpuMat in_device, out_device;
  Demosaic::Create(RAW_RGGB, 65535.f, DEMOSAIC_RCD, 0)->exec(in_device, out_device);
  EXPECT_EQ(isp_test::CountOf(no_device.Text(), "ulv: cuda error: no CUDA device"), 1);
  EXPECT_TRUE(out_device.empty());
}

// A raw image without a whole 2 x 2 cell, or of an unknown layout, lacks a
// colour to fill the others from: refused, the output never allocated.
TEST(Demosaic, RawWithoutEveryColourIsRefused) {
  const cv::Mat raw = isp_test::MosaicOf(isp_test::PhotoLikeScene(32, 40), RAW_RGGB);
  struct Case {
    cv::Mat in;
    int raw_type;
    const char* text;
  };
  const Case cases[] = {
      {raw(cv::Rect(0, 0, 1, 1)).clone(), RAW_RGGB, "ulv: input must be at least 2 x 2"},
      {raw.row(3).clone(), RAW_RGGB, "ulv: input must be at least 2 x 2"},
      {raw.col(5).clone(), RAW_GBRG, "ulv: input must be at least 2 x 2"},
      {raw, 9, "ulv: raw type unknown"},
  };
  for (int a : kAlgorithms)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(a) + " " + c.text);
      cv::Mat out;
      isp_test::LogCapture log;
      EXPECT_EQ(DemosaicOnce(c.in, out, c.raw_type, 65535.f, a, 0).code, -10);
      EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 1);
      EXPECT_TRUE(out.empty());
    }
  // The smallest raw image it takes: every pixel gets all three colours.
  for (int a : kAlgorithms) {
    cv::Mat out;
    ASSERT_EQ(DemosaicOnce(raw(cv::Rect(0, 0, 2, 2)).clone(), out, RAW_RGGB, 65535.f, a, 0).code, 0) << a;
    const cv::Mat cell = raw(cv::Rect(0, 0, 2, 2));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const cv::Vec3w px = out.at<cv::Vec3w>(y, x);
        EXPECT_EQ(px[2], cell.at<uint16_t>(0, 0)) << a;  // the cell's one red
        EXPECT_EQ(px[0], cell.at<uint16_t>(1, 1)) << a;  // and one blue
      }
  }
}

TEST(Demosaic, OnceChecksAlgorithmAndWhiteLevel) {
  const cv::Mat raw = isp_test::MosaicOf(isp_test::PhotoLikeScene(24, 24), RAW_BGGR);
  struct Case {
    float max_value;
    int algorithm, code, warnings;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{999.f, DEMOSAIC_LINEAR, 0, 1}, Case{1000.f, DEMOSAIC_LINEAR, 0, 0},
                        Case{65535.f, 7, -2, 0}, Case{nan, DEMOSAIC_LINEAR, -10, 0},
                        Case{inf, DEMOSAIC_RCD, -10, 0}, Case{0.f, DEMOSAIC_LINEAR, -10, 1},
                        Case{-1.f, DEMOSAIC_DFPD, -10, 1}}) {
    cv::Mat out;
    isp_test::LogCapture log;
    EXPECT_EQ(DemosaicOnce(raw, out, RAW_BGGR, c.max_value, c.algorithm, 0).code, c.code) << c.max_value;
    const std::string text = log.Text();
    EXPECT_EQ(isp_test::CountOf(text, "ulv: invalid max value (<1000)"), c.warnings) << c.max_value;
    EXPECT_EQ(out.empty(), c.code != 0) << c.max_value;
    if (c.code == -2) EXPECT_EQ(isp_test::CountOf(text, "ulv: unknown algorithm"), 1);
    // The refusal's own line, beside the warning below 1000.
    if (c.code == -10) EXPECT_EQ(isp_test::CountOf(text, "ulv: invalid max value"), c.warnings + 1);
  }
}

TEST(Demosaic, MosaicTakesEachPositionsColour) {
  cv::Mat bgr(4, 6, CV_16UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) bgr.at<cv::Vec3w>(y, x) = cv::Vec3w(1000 + x, 2000 + x, 3000 + x);
  // Blue 1000s, green 2000s, red 3000s; rows 0 and 1 of each pattern.
  const std::pair<int, std::array<int, 4>> layouts[] = {{RAW_RGGB, {3000, 2000, 2000, 1000}},
                                                        {RAW_GRBG, {2000, 3000, 1000, 2000}},
                                                        {RAW_BGGR, {1000, 2000, 2000, 3000}},
                                                        {RAW_GBRG, {2000, 1000, 3000, 2000}}};
  for (const auto& [raw_type, cell] : layouts) {
    cv::Mat raw;
    ASSERT_EQ(MosaicOnce(bgr, raw, raw_type).code, 0);
    ASSERT_EQ(raw.type(), CV_16UC1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(raw.at<uint16_t>(y, x), cell[2 * (y & 1) + (x & 1)] + x) << raw_type;
  }
}

// A refused re-mosaicing writes nothing and says so: the one-shot function
// answers -10, and containers of another kind than the last run's are not
// read as that kind.
TEST(Demosaic, RefusedMosaicWritesNothing) {
  static uint16_t device_pixels[4 * 6 * 3];
  const cv::cuda::GpuMat device_bgr(4, 6, CV_16UC3, device_pixels);
  const cv::Mat bgr(4, 6, CV_16UC3, cv::Scalar::all(900));
  const cv::Mat bgr8(4, 6, CV_8UC3, cv::Scalar::all(90));
  struct Case {
    const char* name;
    cv::_InputArray in;
    cv::Size out_size;
    const char* text;
  };
  const Case cases[] = {
      {"output of another size", bgr, cv::Size(6, 3), "ulv: output not pre-allocated"},
      {"8-bit input", bgr8, cv::Size(6, 4), "ulv: input must be CV_16UC3"},
      {"device input", device_bgr, cv::Size(6, 4), "ulv: Unknown input data type, or input out type not matching. "},
  };
  for (const Case& c : cases) {
    cv::Mat out(c.out_size, CV_16UC1, cv::Scalar(5));
    isp_test::LogCapture log;
    EXPECT_EQ(MosaicOnce(c.in, out, RAW_RGGB).code, -10) << c.name;
    EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 1) << c.name << ": " << log.Text();
    EXPECT_EQ(cv::countNonZero(out != 5), 0) << c.name;
  }
  // After a device run (refused here: no device), host matrices are not taken
  // for device ones, and device ones find no device to write with.
  auto demosaic = Demosaic::Create(RAW_RGGB, 65535.f, DEMOSAIC_RCD, 0);
  static uint16_t device_raw[4 * 6];
  cv::cuda::GpuMat raw_in(4, 6, CV_16UC1, device_raw), bgr_out;
  demosaic->exec(raw_in, bgr_out);
  ASSERT_EQ(demosaic->impl().data_type(), 1);
  cv::Mat host_out(4, 6, CV_16UC1, cv::Scalar(5));
  {
    isp_test::LogCapture log;
    EXPECT_FALSE(demosaic->impl().mosaic(bgr, host_out));
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: Unknown input data type, or input out type not matching. "), 1);
  }
  EXPECT_EQ(cv::countNonZero(host_out != 5), 0);
  cv::cuda::GpuMat device_out(4, 6, CV_16UC1, device_raw);
  isp_test::LogCapture log;
  EXPECT_FALSE(demosaic->impl().mosaic(device_bgr, device_out));
  EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: cuda error: no CUDA device"), 1);
}

// The device sequence, run on host buffers that hold old data: with its
// initialisation it agrees with the host tiles wherever both compute, so
// nothing depends on what the buffers held.
TEST(Demosaic, RcdDeviceStepsAgreeWithHostTiles) {
  for (int raw_type : kRawTypes) {
    cv::Mat scene;
    isp_test::PhotoLikeScene(60, 64, 3 + raw_type).convertTo(scene, CV_16UC3);
    const cv::Mat raw = isp_test::MosaicOf(scene, raw_type);
    const cv::Mat host = DemosaicOf(raw, raw_type, DEMOSAIC_RCD, 1);
    const int n = raw.rows * raw.cols;
    std::vector<float> cfa(n), bgr(3 * n), vh(n), pq(n), lpf(n);
    for (int i = 0; i < n; ++i) cfa[i] = raw.ptr<uint16_t>()[i] / 65535.f;
    cv::Mat device_out;
    for (float old : {0.f, 7.f}) {
      for (auto* buffer : {&bgr, &vh, &pq, &lpf}) std::fill(buffer->begin(), buffer->end(), old);
      const internal::RcdImage im{cfa.data(), bgr.data(), vh.data(), pq.data(), lpf.data(),
                                  raw.cols,   raw.rows,   FilterCodeFromRawType(raw_type)};
      internal::RunRcdStepsOnHost(im, true);
      cv::Mat out;
      cv::Mat(raw.rows, raw.cols, CV_32FC3, bgr.data()).convertTo(out, CV_16UC3, 65535.0);
      if (!device_out.empty()) EXPECT_EQ(MaxDiff(out, device_out), 0) << raw_type;
      device_out = out;
    }
    const cv::Rect inner(6, 6, raw.cols - 12, raw.rows - 12);
    EXPECT_LE(MaxDiff(device_out(inner), host(inner)), 1) << raw_type;
  }
}

// With 71 rows the first row of tiles reaches one row past the image: what
// lies behind the image's buffer must not show in the result.
TEST(Demosaic, RcdDoesNotReadPastTheImage) {
  const cv::Mat scene = isp_test::PhotoLikeScene(71, 71);
  const cv::Mat raw = isp_test::MosaicOf(scene, RAW_RGGB);
  cv::Mat parent(72, 71, CV_16UC1, cv::Scalar(65535));
  raw.copyTo(parent.rowRange(0, 71));
  const cv::Mat view = parent.rowRange(0, 71);
  ASSERT_TRUE(view.isContinuous());
  EXPECT_EQ(MaxDiff(DemosaicOf(view, RAW_RGGB, DEMOSAIC_RCD), DemosaicOf(raw.clone(), RAW_RGGB, DEMOSAIC_RCD)), 0);
}

// A white level above the 16-bit range: results that reach it are stored as
// the largest sample, never wrapped to a dark one. The integer algorithms
// then give what a white level of 65535 gives; RCD, which normalises by the
// white level, stays within a level or two of it.
TEST(Demosaic, WhiteLevelsAboveSixteenBitsSaturate) {
  const cv::Mat raw = isp_test::RandomImage(40, 44, CV_16UC1, 0, 65535);
  for (int a : {DEMOSAIC_DFPD, DEMOSAIC_SIMPLE, DEMOSAIC_LDI})
    EXPECT_EQ(MaxDiff(DemosaicOf(raw, RAW_RGGB, a, 0, 70000.f), DemosaicOf(raw, RAW_RGGB, a, 0, 65535.f)), 0) << a;
  EXPECT_LE(MaxDiff(DemosaicOf(raw, RAW_RGGB, DEMOSAIC_RCD, 0, 65536.f),
                    DemosaicOf(raw, RAW_RGGB, DEMOSAIC_RCD, 0, 65535.f)),
            2);
  // A white level beyond the integer range still clamps at the largest sample.
  EXPECT_EQ(MaxDiff(DemosaicOf(raw, RAW_RGGB, DEMOSAIC_SIMPLE, 0, 1e12f),
                    DemosaicOf(raw, RAW_RGGB, DEMOSAIC_SIMPLE, 0, 65535.f)),
            0);
}

}  // namespace

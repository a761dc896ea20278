/*
 * Compares the guided filter with OpenCV's ximgproc version, run channel by channel on samples
 * scaled to unit range. Photo builds the image at the wanted depth, Reference gives the expected
 * result and Psnr scores how close the two are. One test needs no reference filter, as a constant
 * guide reduces the result to plain box blurs. The last one passes arguments that must be refused
 * with a given code and log text.
 */
#include <limits>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "demosaic_fixtures.h"
#include "isp/guided_filter/fast_guided_filter.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::GuidedFilter;

// The squared error is averaged over the channels as well as the pixels. The floor of 1e-20 keeps
// identical images from dividing by zero: with peak 1 they score 200 dB.
double Psnr(const cv::Mat& a, const cv::Mat& b, double peak) {
  cv::Mat da, db;
  a.convertTo(da, CV_64F);
  b.convertTo(db, CV_64F);
  const cv::Mat d = da - db;
  const cv::Scalar m = cv::mean(d.mul(d));
  double mse = 0;
  for (int c = 0; c < a.channels(); ++c) mse += m[c] / a.channels();
  return 10 * std::log10(peak * peak / std::max(mse, 1e-20));
}

// OpenCV's guided filter channel by channel, each guided by the same channel.
cv::Mat Reference(const cv::Mat& guide, const cv::Mat& src, int radius, double eps_unit, double scale) {
  std::vector<cv::Mat> g, s, out(src.channels());
  cv::split(guide, g);
  cv::split(src, s);
  for (size_t c = 0; c < s.size(); ++c) {
    cv::Mat gf, sf;
    // Dividing by the full scale gives eps_unit one meaning at all depths: 0.01 here equals 0.01 *
    // 255 * 255 = 650.25 in squared 8-bit levels.
    g[c].convertTo(gf, CV_32F, 1.0 / scale);
    s[c].convertTo(sf, CV_32F, 1.0 / scale);
    cv::ximgproc::guidedFilter(gf, sf, out[c], radius, eps_unit, CV_32F);
    out[c].convertTo(out[c], src.depth(), scale);
  }
  cv::Mat merged;
  cv::merge(out, merged);
  return merged;
}

cv::Mat Photo(int depth, int channels) {
  cv::Mat bgr = isp_test::PhotoLikeScene(120, 150), out;
  if (channels == 1) cv::cvtColor(bgr, bgr, cv::COLOR_BGR2GRAY);
  const double scale = depth == CV_8U ? 255.0 / 65535 : depth == CV_32F ? 1.0 / 65535 : 1.0;
  bgr.convertTo(out, CV_MAKETYPE(depth, channels), scale);
  return out;
}

TEST(GuidedFilter, MatchesOpenCvOnEveryDepthAndChannelCount) {
  struct Case {
    int depth;
    double scale;
  };
  for (const Case c : {Case{CV_8U, 255.0}, Case{CV_16U, 65535.0}, Case{CV_32F, 1.0}})
    for (int channels : {1, 3}) {
      const cv::Mat image = Photo(c.depth, channels);
      cv::Mat noisy = image.clone();
      cv::Mat noise(image.size(), CV_MAKETYPE(CV_32F, channels));
      cv::randn(noise, 0, 0.03 * c.scale);
      cv::Mat noisy_f;
      image.convertTo(noisy_f, CV_32F);
      // The noise is added in float so that negative sums survive until convertTo, which saturates
      // them for the integer depths; float samples may stay outside 0 to 1.
      cv::add(noisy_f, noise, noisy_f, cv::noArray(), CV_MAKETYPE(CV_32F, channels));
      noisy_f.convertTo(noisy, image.type());
      for (const bool self : {false, true}) {
        const cv::Mat& src = self ? image : noisy;
        cv::Mat ours;
        // The maximum stays 65535 for 8-bit and float images too, while the reference scales by
        // each depth's own range, so eps has to act relative to that range.
        ASSERT_EQ(GuidedFilter(image, src, ours, 6, 0.01, 1, 65535).code, 0);
        const cv::Mat theirs = Reference(image, src, 6, 0.01, c.scale);
        ASSERT_EQ(ours.type(), src.type());
        EXPECT_GE(Psnr(ours, theirs, c.scale), 45.0) << c.depth << " " << channels << " " << self;
      }
    }
}

// As the underwater correction calls it: a float guide, the map filtered in
// place, subsampled by 2.
TEST(GuidedFilter, SubsampledInPlaceStaysNearTheFullFilter) {
  const cv::Mat guide = Photo(CV_32F, 1);
  cv::Mat map;
  cv::GaussianBlur(guide, map, cv::Size(0, 0), 3.0);
  map = 1.0 - 0.5 * map;
  // Must come before the call below, which overwrites map.
  const cv::Mat theirs = Reference(guide, map, 30, 0.001, 1.0);
  ASSERT_EQ(GuidedFilter(guide, map, map, 30, 0.001, 2, 65535).code, 0);
  EXPECT_GE(Psnr(map, theirs, 1.0), 45.0);
}

// With no variance in the guide the linear coefficient is 0 / (0 + eps) = 0 and the offset is the
// window mean of the source. Averaging the offsets boxes it a second time; radius 2 gives the 5 x
// 5 window.
TEST(GuidedFilter, ConstantGuideGivesTheTwiceBoxedSource) {
  const cv::Mat guide(40, 40, CV_32FC1, cv::Scalar(0.5));
  const cv::Mat src = isp_test::RandomImage(40, 40, CV_32FC1, 0, 1);
  cv::Mat ours;
  ASSERT_EQ(GuidedFilter(guide, src, ours, 2, 0.1, 1, 0).code, 0);
  cv::Mat once, twice;
  cv::blur(src, once, cv::Size(5, 5));
  cv::blur(once, twice, cv::Size(5, 5));
  EXPECT_LT(cv::norm(ours, twice, cv::NORM_INF), 1e-4);
}

TEST(GuidedFilter, RefusesWhatItCannotFilter) {
  const cv::Mat g8(20, 20, CV_8UC1, cv::Scalar(3)), g8c3(20, 20, CV_8UC3, cv::Scalar::all(3));
  struct Case {
    cv::Mat guide, src;
    int radius, subsample, code;
    const char* text;
    bool dst_created;
    double eps = 0.01;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // On a 20 x 20 image a subsample of 40 leaves nothing to filter, and for a radius of 1 << 30 the
  // window side 2 * radius + 1 no longer fits an int.
  const Case cases[] = {
      {g8, cv::Mat(20, 20, CV_16UC1), 2, 1, -10, "ulv: INPUT AND GUIDE DEPTH NOT MATCH!!", false},
      {g8, cv::Mat(20, 21, CV_8UC1), 2, 1, -10, "ulv: INPUT AND GUIDE SIZE NOT MATCH!!", false},
      {cv::Mat(20, 20, CV_16SC1), cv::Mat(20, 20, CV_16SC1), 2, 1, -3, "ulv: type not supported", false},
      {g8, g8.clone(), 2, 0, -10, "ulv: invalid radius, subsample or max value", false},
      {g8, g8.clone(), 2, 40, -10, "ulv: invalid radius, subsample or max value", false},
      {g8, g8.clone(), -3, 1, -10, "ulv: invalid radius, subsample or max value", false},
      {g8, g8.clone(), 1 << 30, 1, -10, "ulv: invalid radius, subsample or max value", false},
      {g8, g8.clone(), std::numeric_limits<int>::max(), 3, -10, "ulv: invalid radius, subsample or max value", false},
      {g8, g8.clone(), 2, 1, -10, "ulv: invalid eps", false, nan},
      {g8, g8.clone(), 2, 1, -10, "ulv: invalid eps", false, std::numeric_limits<double>::infinity()},
      {g8, g8.clone(), 2, 1, -10, "ulv: invalid eps", false, 0.0},
      {g8, g8.clone(), 2, 1, -10, "ulv: invalid eps", false, -0.5},
      {g8, g8, 2, 1, -10, "ulv: invalid eps", false, nan},
      {g8c3, g8.clone(), 2, 1, -2, "ulv: not implemented yet", true},
      {g8, g8c3.clone(), 2, 1, -3, "ulv: only supports 1 ot 3 channel image. ", true},
  };
  for (const Case& c : cases) {
    cv::Mat dst;
    // Opened before the call so that the message is caught, and closed at the end of each pass, as
    // GoogleTest allows one capture of a stream at a time.
    isp_test::LogCapture log;
    EXPECT_EQ(GuidedFilter(c.guide, c.src, dst, c.radius, c.eps, c.subsample, 65535).code, c.code) << c.text;
    EXPECT_EQ(isp_test::CountOf(log.Text(), c.text), 1) << c.text;
    EXPECT_EQ(dst.empty(), !c.dst_created) << c.text;
  }
  cv::cuda::GpuMat device;
  cv::Mat dst;
  isp_test::LogCapture log;
  EXPECT_EQ(GuidedFilter(device, g8, dst, 2, 0.01, 1, 255).code, -2);
  // A device source or result beside a host guide: refused, not thrown.
  static uint8_t pixels[400];
  // The header wraps host memory, so no device is needed; the refusal has to come before the
  // pixels are used.
  cv::cuda::GpuMat device_image(20, 20, CV_8UC1, pixels), device_dst;
  EXPECT_EQ(GuidedFilter(g8, device_image, dst, 2, 0.01, 1, 255).code, -2);
  EXPECT_EQ(GuidedFilter(g8, g8, device_dst, 2, 0.01, 1, 255).code, -2);
  EXPECT_TRUE(device_dst.empty());
  EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: not implemtented. "), 3);
  EXPECT_EQ(ulv::isp::guided::GuidedFilterColor(g8c3, g8, dst, 2, 0.01, 1).code, -2);
}

}  // namespace

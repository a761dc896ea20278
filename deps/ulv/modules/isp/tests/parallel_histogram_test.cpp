/*
 * Checks the histogram functions that take a maximum, a bin width, a step, a mask and a start
 * point: the overload that finds the sample type at run time, the template with its channel and
 * bias arguments, and the one that fills three channels at once. Expected counts come from
 * OpenCV's calcHist with one bin per 16-bit value, or from plain loops and hand-worked samples.
 * The last test runs through refused arguments and then through unusual inputs that still succeed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "isp/curve/parallel_histogram.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::Histogram;

std::vector<uint32_t> BinsOf(const Histogram& h) { return std::vector<uint32_t>(h.bins, h.bins + h.bin_count); }

// OpenCV's histogram with one bin per 16-bit value.
std::vector<uint32_t> CalcHist16(const cv::Mat& plane, const cv::Mat& mask = cv::Mat()) {
  cv::Mat samples;
  plane.convertTo(samples, CV_32F);
  cv::Mat hist;
  const int channels[] = {0};
  const int bins = 65536;
  // The range excludes its upper end, so 65536 is needed to keep the sample 65535 in.
  const float range[] = {0.f, 65536.f};
  const float* ranges[] = {range};
  cv::calcHist(&samples, 1, channels, mask, hist, 1, &bins, ranges, true);
  std::vector<uint32_t> out(bins);
  for (int i = 0; i < bins; ++i) out[i] = static_cast<uint32_t>(hist.at<float>(i));
  return out;
}

// Phase (py, px) of a raw image: every second sample from (py, px).
cv::Mat Phase(const cv::Mat& raw, int py, int px) {
  // Rounds up, so a phase keeps its last sample on odd sizes: 61 rows give 31 for py = 0 and 30
  // for py = 1.
  cv::Mat plane((raw.rows - py + 1) / 2, (raw.cols - px + 1) / 2, CV_16UC1);
  for (int y = 0; y < plane.rows; ++y)
    for (int x = 0; x < plane.cols; ++x) plane.at<uint16_t>(y, x) = raw.at<uint16_t>(py + 2 * y, px + 2 * x);
  return plane;
}

TEST(MaskedHistogram, EveryCfaPhaseEqualsCalcHist) {
  const cv::Mat raw = isp_test::RandomImage(61, 83, CV_16UC1, 0, 65535);
  for (int py = 0; py < 2; ++py) {
    for (int px = 0; px < 2; ++px) {
      // cv::Point takes x first, while Phase takes the row first.
      const cv::Point start(px, py);
      const std::vector<uint32_t> expected = CalcHist16(Phase(raw, py, px));
      Histogram masked, templ;
      ASSERT_EQ(ulv::isp::MakeHistogram(raw, masked, 65535.f, 1.f, 2, cv::noArray(), start).code, 0);
      // The template names the sample type and adds a channel and a bias; with both 0 it has to
      // agree with the overload above.
      ASSERT_EQ(ulv::isp::MakeHistogram<uint16_t>(raw, templ, 65535.f, 1.f, 2, cv::noArray(), start, 0, 0).code, 0);
      ASSERT_EQ(masked.bin_count, 65536);
      EXPECT_EQ(BinsOf(masked), expected) << py << px;
      EXPECT_EQ(BinsOf(templ), expected) << py << px;
    }
  }
}

TEST(MaskedHistogram, BgrChannelsWithAMaskEqualCalcHist) {
  const cv::Mat bgr = isp_test::RandomImage(45, 37, CV_16UC3, 0, 65535);
  // Holds 0 and 1, so a sample has to count on a mask value of 1, not just on 255.
  const cv::Mat mask = isp_test::RandomImage(45, 37, CV_8UC1, 0, 1, 3);
  Histogram b, g, r;
  ASSERT_EQ(ulv::isp::MakeHistogramBGR(bgr, b, g, r, 65535.f, 1.f, 1, mask).code, 0);
  std::vector<cv::Mat> planes;
  cv::split(bgr, planes);
  EXPECT_EQ(BinsOf(b), CalcHist16(planes[0], mask));
  EXPECT_EQ(BinsOf(g), CalcHist16(planes[1], mask));
  EXPECT_EQ(BinsOf(r), CalcHist16(planes[2], mask));
  Histogram t;
  ASSERT_EQ(ulv::isp::MakeHistogram<uint16_t>(bgr, t, 65535.f, 1.f, 1, mask, cv::Point(), 1, 0).code, 0);
  EXPECT_EQ(BinsOf(t), BinsOf(g));
}

TEST(MaskedHistogram, WidthBinsBiasAndTheClamp) {
  Histogram h;
  const cv::Mat samples = (cv::Mat_<uint16_t>(1, 5) << 1, 2, 1022, 1023, 5000);
  // The bin is sample / 4 rounded to nearest, halves up: 0.25 gives 0, 0.5 gives 1, 255.5 and
  // 255.75 give 256. The sample 5000 is cut to the maximum and joins them, and 257 bins are needed
  // to hold index 256.
  ASSERT_EQ(ulv::isp::MakeHistogram(samples, h, 1023.f, 4.f, 1).code, 0);
  ASSERT_EQ(h.bin_count, 257);
  EXPECT_EQ(h.bins[0], 1u);
  EXPECT_EQ(h.bins[1], 1u);
  EXPECT_EQ(h.bins[256], 3u);

  // The bias is subtracted from the sample: 60 - 64 = -4 is held at bin 0 instead of indexing
  // before the array.
  ASSERT_EQ(ulv::isp::MakeHistogram<uint16_t>(cv::Mat(1, 1, CV_16UC1, cv::Scalar(60)), h, 65535.f, 1.f, 1,
                                              cv::noArray(), cv::Point(), 0, 64).code, 0);
  EXPECT_EQ(h.bins[0], 1u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN and 1e30 have no int value; both are expected in bin 0, so such a huge float does not end
  // in the last bin as 5000 did above.
  const cv::Mat floats = (cv::Mat_<float>(1, 3) << nan, 3.f, 1e30f);
  ASSERT_EQ(ulv::isp::MakeHistogram(floats, h, 10.f, 1.f, 1).code, 0);
  EXPECT_EQ(h.bins[0], 2u);
  EXPECT_EQ(h.bins[3], 1u);
}

TEST(MaskedHistogram, GridRowsAreCountedOnceAcrossTheFourTasks) {
  // The grid starts at row 2 and takes each fourth row: none of 1, row 2 of 3, rows 2 and 6 of 10,
  // and rows 2, 6, 10 and 14 of 17. With fewer grid rows than tasks, a wrong split would show as a
  // row missed or counted twice.
  for (int rows : {1, 3, 10, 17}) {
    const cv::Mat image = isp_test::RandomImage(rows, 9, CV_8UC1, 0, 255, rows);
    Histogram h;
    ASSERT_EQ(ulv::isp::MakeHistogram(image, h, 255.f, 1.f, 4, cv::noArray(), cv::Point(1, 2)).code, 0);
    std::vector<uint32_t> expected(256, 0);
    for (int y = 2; y < rows; y += 4)
      for (int x = 1; x < 9; x += 4) ++expected[image.at<uint8_t>(y, x)];
    EXPECT_EQ(BinsOf(h), expected) << rows;
  }
}

TEST(MaskedHistogram, Refusals) {
  const cv::Mat gray(4, 4, CV_16UC1, cv::Scalar(5));
  const cv::Mat bgr(4, 4, CV_16UC3, cv::Scalar(5, 5, 5));
  struct Case {
    const char* name;
    // A callable per row lets functions with different argument lists share one loop.
    std::function<ulv::aError(Histogram&)> call;
    int code;
    const char* text;
  };
  const cv::Mat small_mask(2, 2, CV_8UC1, cv::Scalar(1));
  static uint16_t data[16];
  // The device headers wrap host arrays, so no device is needed as long as the call refuses before
  // it reads them.
  const cv::cuda::GpuMat device(4, 4, CV_16UC1, data);
  static uint8_t mask_data[16];
  const cv::cuda::GpuMat device_mask(4, 4, CV_8UC1, mask_data);
  const Case cases[] = {
      {"device", [&](Histogram& h) { return ulv::isp::MakeHistogram(device, h, 255.f, 1.f, 1); }, -3,
       "ulv: unsupport type"},
      {"three channels", [&](Histogram& h) { return ulv::isp::MakeHistogram(bgr, h, 255.f, 1.f, 1); }, -10,
       "ulv: input type should be 1 channel"},
      {"mask of another size",
       [&](Histogram& h) { return ulv::isp::MakeHistogram(gray, h, 255.f, 1.f, 1, small_mask); }, -10,
       "ulv: mask type should be CV_8UC1"},
      {"bgr of one channel",
       [&](Histogram& h) {
         Histogram g, r;
         return ulv::isp::MakeHistogramBGR(gray, h, g, r, 255.f, 1.f, 1);
       },
       -10, "ulv: input type should be 3 channel"},
      {"bgr mask of another size",
       [&](Histogram& h) {
         Histogram g, r;
         return ulv::isp::MakeHistogramBGR(bgr, h, g, r, 255.f, 1.f, 1, small_mask);
       },
       -10, "ulv: mask type should be CV_8UC1"},
      {"template two channels",
       [&](Histogram& h) {
         return ulv::isp::MakeHistogram<uint16_t>(cv::Mat(4, 4, CV_16UC2), h, 255.f, 1.f, 1, cv::noArray(),
                                                  cv::Point(), 0, 0);
       },
       -10, "ulv: channels other than 1 or 3 is not supported yet."},
      {"template channel 2 of one",
       [&](Histogram& h) {
         return ulv::isp::MakeHistogram<uint16_t>(gray, h, 255.f, 1.f, 1, cv::noArray(), cv::Point(), 2, 0);
       },
       -10, "ulv: invalid channel"},
      {"template empty",
       [&](Histogram& h) {
         return ulv::isp::MakeHistogram<uint16_t>(cv::Mat(), h, 255.f, 1.f, 1, cv::noArray(), cv::Point(), 0, 0);
       },
       -10, "ulv: empty input."},
      {"zero bin width", [&](Histogram& h) { return ulv::isp::MakeHistogram(gray, h, 255.f, 0.f, 1); }, -10,
       "ulv: invalid histogram parameters."},
      {"zero step", [&](Histogram& h) { return ulv::isp::MakeHistogram(gray, h, 255.f, 1.f, 0); }, -10,
       "ulv: invalid histogram parameters."},
      {"device mask", [&](Histogram& h) { return ulv::isp::MakeHistogram(gray, h, 255.f, 1.f, 1, device_mask); },
       -10, "ulv: mask type should be CV_8UC1"},
      {"bgr device mask",
       [&](Histogram& h) {
         Histogram g, r;
         return ulv::isp::MakeHistogramBGR(bgr, h, g, r, 255.f, 1.f, 1, device_mask);
       },
       -10, "ulv: mask type should be CV_8UC1"},
      {"template device mask",
       [&](Histogram& h) {
         return ulv::isp::MakeHistogram<uint16_t>(gray, h, 255.f, 1.f, 1, device_mask, cv::Point(), 0, 0);
       },
       -10, "ulv: mask type should be CV_8UC1"},
      // A billion bins, five times over, would take 20 GB.
      {"billion bins", [&](Histogram& h) { return ulv::isp::MakeHistogram(gray, h, 1e9f, 1.f, 1); }, -10,
       "ulv: invalid histogram parameters."},
      {"bgr billion bins",
       [&](Histogram& h) {
         Histogram g, r;
         return ulv::isp::MakeHistogramBGR(bgr, h, g, r, 1e9f, 1.f, 1);
       },
       -10, "ulv: invalid histogram parameters."},
      {"template billion bins",
       [&](Histogram& h) {
         return ulv::isp::MakeHistogram<uint16_t>(gray, h, 1e9f, 1.f, 1, cv::noArray(), cv::Point(), 0, 0);
       },
       -10, "ulv: invalid histogram parameters."},
      {"no maximum",
       [&](Histogram& h) {
         // Ordered comparisons with NaN are false, so a plain upper limit would let it pass; this
         // row pins that it is refused all the same.
         return ulv::isp::MakeHistogram(gray, h, std::numeric_limits<float>::quiet_NaN(), 1.f, 1);
       },
       -10, "ulv: invalid histogram parameters."},
  };
  for (const Case& c : cases) {
    Histogram h;
    isp_test::LogCapture log;
    EXPECT_EQ(c.call(h).code, c.code) << c.name;
    // The first Text() ends the capture and a second one returns the stored text, so both see the
    // same message.
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name << ": " << log.Text();
  }
  // Reset before the checks; what is not counted is no failure.
  Histogram b, g, r;
  // Signed 16-bit samples are not counted, yet the call succeeds with 255 / 1 + 1 = 256 empty
  // bins.
  ASSERT_EQ(ulv::isp::MakeHistogramBGR(cv::Mat(3, 3, CV_16SC3, cv::Scalar(1, 1, 1)), b, g, r, 255.f, 1.f, 1).code, 0);
  EXPECT_EQ(BinsOf(g), std::vector<uint32_t>(256, 0));
  Histogram zeros;
  ASSERT_EQ(ulv::isp::MakeHistogram(gray, zeros, 255.f, 1.f, 1, cv::Mat(4, 4, CV_8UC1, cv::Scalar(0))).code, 0);
  EXPECT_EQ(BinsOf(zeros), std::vector<uint32_t>(256, 0));
  Histogram resized;
  // The template accepts the 2 x 2 mask that the other two functions refuse for a 4 x 4 image; all
  // 16 samples of value 5 are counted.
  ASSERT_EQ(ulv::isp::MakeHistogram<uint16_t>(gray, resized, 255.f, 1.f, 1, small_mask, cv::Point(), 0, 0).code, 0);
  EXPECT_EQ(resized.bins[5], 16u);
}

}  // namespace

// The converters against OpenCV's own conversions on generated images, and the
// BT.709 keys against a double-precision reference.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Utils/cvt_color.h"
#include "cvt_test_util.h"

namespace {

using ulv_test::Pattern;

// One generated test image, described by its pattern and width; the row count is left to each test
// because the layouts need different ones. The width also serves as the seed, so an image can be
// rebuilt from a failure's trace.
struct Image {
  Pattern pattern;
  int cols;
};

// Three patterns at 35 widths give 105 images. The widths are even because the 4:2:0 layouts
// reject odd ones, and small steps vary how many pixels are left at the end of a row.
std::vector<Image> Images() {
  std::vector<Image> v;
  for (Pattern p : {Pattern::kRandom, Pattern::kGradient, Pattern::kPrimaries})
    for (int cols = 2; cols <= 70; cols += 2) v.push_back({p, cols});
  return v;
}

// An RGB image of `cols` columns, every other one a region of a wider image
// (not continuous).
cv::Mat RgbSource(const Image& im, int rows) {
  // The three extra columns on either side belong to the parent image, so a converter that ignores
  // the row step would read them and give different bytes.
  cv::Mat wide = ulv_test::MakeImage(rows, im.cols + 6, CV_8UC3, im.pattern, im.cols);
  // The region shares the parent's pixels and row step. At 6 columns the parent row is 12 * 3 = 36
  // bytes, of which the region uses 18. The returned header keeps the shared buffer alive.
  cv::Mat src = wide.colRange(3, 3 + im.cols);
  return (im.cols % 4 == 0) ? src.clone() : src;
}

// Key 1 is range 1 with standard 0, the limited-range BT.601 that OpenCV's I420 and NV12
// conversions use.
TEST(CvtColorOracleTest, RgbToI420AndNv12Key1) {
  for (const Image& im : Images()) {
    SCOPED_TRACE(im.cols);
    const cv::Mat src = RgbSource(im, 10);
    cv::Mat ours, nv12, theirs;
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(src, ours, ulv::RGB24, ulv::YUV420, 1, 0).code);
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(src, nv12, ulv::RGB24, ulv::NV12, 1, 0).code);
    cv::cvtColor(src, theirs, cv::COLOR_RGB2YUV_I420);
    ASSERT_EQ(theirs.size(), ours.size());
    // One level of difference is allowed because the two fixed-point calculations may round
    // differently.
    EXPECT_LE(ulv_test::MaxDiff(ours, theirs), 1);
    // NV12 is I420 with its chroma planes interleaved.
    const int quarter = im.cols * 10 / 4;
    // Luma fills the first cols * 10 bytes and each chroma plane a quarter of that. At 6 columns U
    // starts at byte 60 and V at byte 75. The plain offsets count on the output rows lying back to
    // back.
    const uint8_t* u = ours.data + im.cols * 10;
    const uint8_t* uv = nv12.data + im.cols * 10;
    for (int i = 0; i < quarter; ++i) {
      ASSERT_EQ(u[i], uv[2 * i]);
      ASSERT_EQ(u[quarter + i], uv[2 * i + 1]);
    }
  }
}

TEST(CvtColorOracleTest, I420AndNv12ToRgbKey1) {
  for (const Image& im : Images()) {
    SCOPED_TRACE(im.cols);
    // Fifteen rows hold a 10-row frame: 10 of luma and 5 rows' worth of chroma.
    const cv::Mat i420 = ulv_test::MakeImage(15, im.cols, CV_8UC1, im.pattern, im.cols);
    const int quarter = im.cols * 10 / 4;
    // The clone supplies the luma; the loop then overwrites the chroma part. It reads from `i420`,
    // since interleaving within one buffer would overwrite samples not yet read.
    cv::Mat nv12 = i420.clone();
    for (int i = 0; i < quarter; ++i) {
      nv12.data[im.cols * 10 + 2 * i] = i420.data[im.cols * 10 + i];
      nv12.data[im.cols * 10 + 2 * i + 1] = i420.data[im.cols * 10 + quarter + i];
    }
    cv::Mat ours, ours_nv12, theirs, theirs_nv12;
    ASSERT_EQ(0, ulv::ConvertYUV420toRGB(i420, ours, ulv::YUV420, ulv::RGB24, 1, 0).code);
    ASSERT_EQ(0, ulv::ConvertYUV420toRGB(nv12, ours_nv12, ulv::NV12, ulv::RGB24, 1, 0).code);
    cv::cvtColor(i420, theirs, cv::COLOR_YUV2RGB_I420);
    cv::cvtColor(nv12, theirs_nv12, cv::COLOR_YUV2RGB_NV12);
    EXPECT_LE(ulv_test::MaxDiff(ours, theirs), 1);
    EXPECT_LE(ulv_test::MaxDiff(ours_nv12, theirs_nv12), 1);
    // Both layouts carry the same samples here, so the results must match exactly, without the
    // tolerance given to OpenCV.
    EXPECT_TRUE(ulv_test::SameBytes(ours, ours_nv12));
  }
}

TEST(CvtColorOracleTest, Yuv444AndGreyKey0AgainstYCrCb) {
  for (const Image& im : Images()) {
    SCOPED_TRACE(im.cols);
    // Five rows are allowed here because nothing is subsampled in these formats.
    const cv::Mat src = RgbSource(im, 5);
    cv::Mat ours, theirs, grey, their_grey;
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(src, ours, ulv::RGB24, ulv::YUV444, 0, 0).code);
    cv::cvtColor(src, theirs, cv::COLOR_RGB2YCrCb);
    std::vector<cv::Mat> o, t;
    cv::split(ours, o);
    cv::split(theirs, t);
    // Luma must match exactly, chroma within one. OpenCV orders the channels Y, Cr, Cb, so our U
    // in channel 1 is compared with its channel 2 and our V with its channel 1.
    EXPECT_EQ(0, ulv_test::MaxDiff(o[0], t[0]));
    EXPECT_LE(ulv_test::MaxDiff(o[1], t[2]), 1);
    EXPECT_LE(ulv_test::MaxDiff(o[2], t[1]), 1);
    ASSERT_EQ(0, ulv::ConvertRGBtoGRAY(src, grey, ulv::RGB24, ulv::GRAY, 0, 0).code);
    cv::cvtColor(src, their_grey, cv::COLOR_RGB2GRAY);
    EXPECT_LE(ulv_test::MaxDiff(grey, their_grey), 1);
    // Grey is held to the same bytes as the Y channel, so a change to the luma arithmetic of one
    // route has to be made in the other too.
    EXPECT_TRUE(ulv_test::SameBytes(grey, o[0]));

    // YUV444 back to RGB against YCrCb2RGB.
    const cv::Mat yuv = ulv_test::MakeImage(5, im.cols, CV_8UC3, im.pattern, im.cols + 1);
    cv::Mat ycrcb, back, their_back;
    std::vector<cv::Mat> ch;
    cv::split(yuv, ch);
    cv::merge(std::vector<cv::Mat>{ch[0], ch[2], ch[1]}, ycrcb);  // Y, Cr, Cb
    // The pattern is used directly as YUV and not derived from RGB, so it can hold triples outside
    // the RGB range whose results have to be clamped.
    ASSERT_EQ(0, ulv::ConvertYUV444toRGB(yuv, back, ulv::YUV444, ulv::RGB24, 0, 0).code);
    cv::cvtColor(ycrcb, their_back, cv::COLOR_YCrCb2RGB);
    EXPECT_LE(ulv_test::MaxDiff(back, their_back), 1);
  }
}

TEST(CvtColorOracleTest, RoundTripThroughYuv444WithinOne) {
  const cv::Mat src = ulv_test::MakeImage(64, 70, CV_8UC3, Pattern::kRandom, 9);
  // Range stays 0 in both directions. Limited range squeezes 255 luma steps into 219, so rounding
  // would cost more on the way back than the one level allowed here.
  for (int standard : {0, 1}) {
    cv::Mat yuv, back;
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(src, yuv, ulv::RGB24, ulv::YUV444, 0, standard).code);
    ASSERT_EQ(0, ulv::ConvertYUV444toRGB(yuv, back, ulv::YUV444, ulv::RGB24, 0, standard).code);
    EXPECT_LE(ulv_test::MaxDiff(src, back), 1) << standard;
  }
}

// BT.709 in doubles.
constexpr double kKr = 0.2126, kKb = 0.0722;

// Clamps without rounding; the comparisons that use it therefore allow a difference of 1.
double Clamp(double v) { return std::min(255.0, std::max(0.0, v)); }

TEST(CvtColorOracleTest, Bt709AgainstDoublePrecision) {
  const cv::Mat rgb = ulv_test::MakeImage(8, 70, CV_8UC3, Pattern::kRandom, 21);
  for (int range : {0, 1}) {
    SCOPED_TRACE(range);
    // Limited range scales luma by 219/255 and adds 16, so 255 becomes 235; chroma is scaled by
    // 224/255 around 128. Full range leaves both scales at 1 and the offset at 0.
    const double ys = range ? 219.0 / 255 : 1, cs = range ? 224.0 / 255 : 1, yo = range ? 16 : 0;
    cv::Mat yuv;
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(rgb, yuv, ulv::RGB24, ulv::YUV444, range, 1).code);
    for (int y = 0; y < rgb.rows; ++y)
      for (int x = 0; x < rgb.cols; ++x) {
        const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x), q = yuv.at<cv::Vec3b>(y, x);
        const double luma = kKr * p[0] + (1 - kKr - kKb) * p[1] + kKb * p[2];
        ASSERT_NEAR(q[0], luma * ys + yo, 1);
        // The divisor brings the colour difference to at most 127.5 either way. For pure red in
        // full range the V formula gives (255 - 54.213) / 1.5748 + 128 = 255.5, which is why the
        // reference needs the clamp.
        ASSERT_NEAR(q[1], Clamp((p[2] - luma) / (2 * (1 - kKb)) * cs + 128), 1);
        ASSERT_NEAR(q[2], Clamp((p[0] - luma) / (2 * (1 - kKr)) * cs + 128), 1);
      }
    const cv::Mat in = ulv_test::MakeImage(8, 70, CV_8UC3, Pattern::kRandom, 22);
    cv::Mat out;
    ASSERT_EQ(0, ulv::ConvertYUV444toRGB(in, out, ulv::YUV444, ulv::RGB24, range, 1).code);
    for (int y = 0; y < in.rows; ++y)
      for (int x = 0; x < in.cols; ++x) {
        const cv::Vec3b p = in.at<cv::Vec3b>(y, x), q = out.at<cv::Vec3b>(y, x);
        // Limited-range luma below 16 counts as black before it is expanded, so 10 gives 0 and not
        // a negative value that would darken the chroma terms. Values above 235 are left to the
        // final clamp.
        const double l = range ? std::max(0.0, p[0] - 16.0) * 255 / 219 : p[0];
        const double u = (p[1] - 128.0) / cs, v = (p[2] - 128.0) / cs;
        const double r = l + 2 * (1 - kKr) * v, b = l + 2 * (1 - kKb) * u;
        // Green is solved from the luma equation with the unclamped red and blue; clamping those
        // first would shift it.
        const double g = (l - kKr * r - kKb * b) / (1 - kKr - kKb);
        ASSERT_NEAR(q[0], Clamp(r), 1);
        ASSERT_NEAR(q[1], Clamp(g), 1);
        ASSERT_NEAR(q[2], Clamp(b), 1);
      }
  }
}

}  // namespace

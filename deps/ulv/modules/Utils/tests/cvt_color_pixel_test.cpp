// Edge values of the fixed-point colour arithmetic, per key and layout, on the
// SIMD blocks and the per-pixel path alike (50 columns: blocks and a tail).
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Utils/cvt_color.h"
#include "cvt_test_util.h"

namespace {

using Rgb = std::array<int, 3>;
// The width has to stay even for the 4:2:0 layouts; each chroma row then holds 25 samples.
constexpr int kCols = 50;
constexpr int kRgbFormats[] = {ulv::RGB24, ulv::BGR24, ulv::BGRA32, ulv::RGBA32};

int Channels(int format) { return (format == ulv::BGRA32 || format == ulv::RGBA32) ? 4 : 3; }
// Red sits at this index ^ 2: blue at 2 puts red at 0, and blue at 0 puts red at 2. Green is at 1
// in all four formats.
int BlueIdx(int format) { return (format == ulv::RGB24 || format == ulv::RGBA32) ? 2 : 0; }

// A 2 x kCols image of one colour in `format`, alpha 77.
cv::Mat Filled(int format, Rgb rgb) {
  const int cn = Channels(format), b = BlueIdx(format);
  cv::Mat m(2, kCols, CV_8UC(cn));
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      uint8_t* p = m.ptr<uint8_t>(y) + x * cn;
      p[b ^ 2] = rgb[0];
      p[1] = rgb[1];
      p[b] = rgb[2];
      // The expected values are the same for the three- and four-channel formats, so alpha must
      // not leak into the result.
      if (cn == 4) p[3] = 77;
    }
  return m;
}

// The standard comes first here, whereas the converters take range before standard. {0, 1} is
// therefore BT.601 in limited range.
struct Key {
  int standard, range;
};
struct ForwardCase {
  Key key;
  Rgb rgb, yuv;
};

// Red under {0, 0} has luma 0.299 * 255 = 76.2, stored as 76, and V = (255 - 76.245) / 1.402 + 128
// = 255.5, held at 255. Grey 128 under {0, 1} gives 128 * 219 / 255 + 16 = 125.9, stored as 126.
const ForwardCase kForward[] = {
    {{0, 0}, {255, 255, 255}, {255, 128, 128}}, {{0, 0}, {0, 0, 0}, {0, 128, 128}},
    {{0, 0}, {255, 0, 0}, {76, 85, 255}},       {{0, 0}, {0, 0, 255}, {29, 255, 107}},
    {{0, 0}, {0, 255, 0}, {150, 43, 21}},       {{0, 1}, {255, 255, 255}, {235, 128, 128}},
    {{0, 1}, {0, 0, 0}, {16, 128, 128}},        {{0, 1}, {128, 128, 128}, {126, 128, 128}},
    {{0, 1}, {255, 0, 0}, {81, 90, 240}},       {{0, 1}, {0, 0, 255}, {41, 240, 110}},
    {{1, 0}, {255, 0, 0}, {54, 99, 255}},       {{1, 0}, {0, 255, 0}, {182, 30, 12}},
    {{1, 1}, {255, 0, 0}, {63, 102, 240}},      {{1, 1}, {0, 255, 0}, {173, 41, 26}},
};

// Runs each test body once per path: true leaves the default path in place, false holds a
// ScalarPath for the length of the test.
class PathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Kept in a member and not in a local, which would be destroyed when SetUp returns, before the
    // test body runs.
    if (!GetParam()) scalar_ = std::make_unique<ulv_test::ScalarPath>();
  }
  std::unique_ptr<ulv_test::ScalarPath> scalar_;
};

TEST_P(PathTest, RgbToYuv444AndGreyEdgeValues) {
  for (const ForwardCase& c : kForward)
    for (int format : kRgbFormats) {
      SCOPED_TRACE(testing::Message() << "key " << c.key.standard * 256 + c.key.range << " format "
                                      << format << " rgb " << c.rgb[0] << "," << c.rgb[1] << ","
                                      << c.rgb[2]);
      cv::Mat src = Filled(format, c.rgb), yuv, grey;
      ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(src, yuv, format, ulv::YUV444, c.key.range,
                                           c.key.standard).code);
      ASSERT_EQ(CV_8UC3, yuv.type());
      for (int y = 0; y < yuv.rows; ++y)
        for (int x = 0; x < yuv.cols; ++x) {
          const cv::Vec3b p = yuv.at<cv::Vec3b>(y, x);
          // The source is one colour, so a column that differs points to the block or tail that
          // computed it. The parentheses around the array keep the macro from splitting it at its
          // commas.
          ASSERT_EQ(c.yuv, (Rgb{p[0], p[1], p[2]})) << "pixel " << x;
        }
      const ulv::aError g = ulv::ConvertRGBtoGRAY(src, grey, format, ulv::GRAY, c.key.range,
                                                  c.key.standard);
      // Limited-range grey must be refused, so the test checks the error and goes on to the next
      // format without looking at `grey`.
      if (c.key.range == 1) {
        EXPECT_EQ(-2, g.code);
        EXPECT_EQ("!cvt_fun", g.message);
        continue;
      }
      ASSERT_EQ(0, g.code);
      EXPECT_EQ(cv::Mat(yuv.size(), CV_8UC1, cv::Scalar(c.yuv[0])).size(), grey.size());
      // The comparison yields a mask that is non-zero where a pixel differs, so a count of 0 means
      // that all of them match.
      EXPECT_EQ(0, cv::countNonZero(grey != c.yuv[0]));
    }
}

TEST_P(PathTest, GreyOfBlueUnderBt709) {
  cv::Mat grey;
  // Blue's BT.709 weight gives 0.0722 * 255 = 18.4, stored as 18. The grey input below must stay
  // 128, as the three luma weights add up to one.
  ASSERT_EQ(0, ulv::ConvertRGBtoGRAY(Filled(ulv::RGB24, {0, 0, 255}), grey, ulv::RGB24, ulv::GRAY, 0, 1).code);
  EXPECT_EQ(0, cv::countNonZero(grey != 18));
  ASSERT_EQ(0, ulv::ConvertRGBtoGRAY(Filled(ulv::RGB24, {128, 128, 128}), grey, ulv::RGB24, ulv::GRAY, 0, 0).code);
  EXPECT_EQ(0, cv::countNonZero(grey != 128));
}

struct InverseCase {
  Key key;
  Rgb yuv, rgb;
};

// The rows with luma 0 and luma 16 under {0, 1} expect the same 203, since luma under 16 is raised
// to black first: 127 * 255 / 224 * 1.402 = 202.7. Without that step luma 0 would give about 184.
const InverseCase kInverse[] = {
    {{0, 0}, {0, 128, 128}, {0, 0, 0}},         {{0, 0}, {255, 128, 128}, {255, 255, 255}},
    {{0, 0}, {128, 0, 255}, {255, 81, 0}},      {{0, 0}, {100, 50, 200}, {201, 75, 0}},
    {{0, 0}, {0, 0, 0}, {0, 135, 0}},           {{0, 0}, {255, 255, 255}, {255, 121, 255}},
    {{1, 0}, {128, 0, 255}, {255, 93, 0}},      {{1, 0}, {81, 90, 240}, {255, 36, 10}},
    {{0, 1}, {16, 128, 128}, {0, 0, 0}},        {{0, 1}, {235, 128, 128}, {255, 255, 255}},
    {{0, 1}, {0, 128, 255}, {203, 0, 0}},       {{0, 1}, {16, 128, 255}, {203, 0, 0}},
    {{0, 1}, {128, 128, 128}, {130, 130, 130}}, {{0, 1}, {255, 128, 128}, {255, 255, 255}},
    {{0, 1}, {10, 128, 128}, {0, 0, 0}},        {{1, 1}, {0, 128, 255}, {228, 0, 0}},
    {{1, 1}, {100, 50, 200}, {227, 76, 0}},
};

// `rgb` read from a pixel of `format` layout.
Rgb ReadRgb(const uint8_t* p, int format) {
  // Mirrors the layout that Filled writes, so one expected triple serves all four formats.
  const int b = BlueIdx(format);
  return {p[b ^ 2], p[1], p[b]};
}

TEST_P(PathTest, YuvToRgbEdgeValuesInEveryLayout) {
  for (const InverseCase& c : kInverse)
    for (int format : kRgbFormats) {
      SCOPED_TRACE(testing::Message() << "key " << c.key.standard * 256 + c.key.range << " format "
                                      << format << " yuv " << c.yuv[0] << "," << c.yuv[1] << ","
                                      << c.yuv[2]);
      const int cn = Channels(format);
      cv::Mat yuv444(2, kCols, CV_8UC3, cv::Scalar(c.yuv[0], c.yuv[1], c.yuv[2]));
      // Two rows of luma and one of chroma describe a 50 x 2 image. The chroma row holds 25 U then
      // 25 V in I420, and alternating U and V in NV12.
      cv::Mat i420(3, kCols, CV_8UC1), nv12(3, kCols, CV_8UC1);
      i420.rowRange(0, 2).setTo(c.yuv[0]);
      nv12.rowRange(0, 2).setTo(c.yuv[0]);
      for (int x = 0; x < kCols; ++x) {
        i420.at<uint8_t>(2, x) = x < kCols / 2 ? c.yuv[1] : c.yuv[2];
        nv12.at<uint8_t>(2, x) = (x & 1) ? c.yuv[2] : c.yuv[1];
      }
      cv::Mat outs[3];
      ASSERT_EQ(0, ulv::ConvertYUV444toRGB(yuv444, outs[0], ulv::YUV444, format, c.key.range, c.key.standard).code);
      ASSERT_EQ(0, ulv::ConvertYUV420toRGB(i420, outs[1], ulv::YUV420, format, c.key.range, c.key.standard).code);
      ASSERT_EQ(0, ulv::ConvertYUV420toRGB(nv12, outs[2], ulv::NV12, format, c.key.range, c.key.standard).code);
      // All three layouts carry the same colour, so they must give the same pixels.
      for (const cv::Mat& out : outs) {
        ASSERT_EQ(CV_8UC(cn), out.type());
        ASSERT_EQ(cv::Size(kCols, 2), out.size());
        for (int y = 0; y < out.rows; ++y)
          for (int x = 0; x < out.cols; ++x) {
            const uint8_t* p = out.ptr<uint8_t>(y) + x * cn;
            ASSERT_EQ(c.rgb, ReadRgb(p, format)) << "pixel " << x;
            // YUV has no alpha, so four-channel output is expected to be opaque.
            if (cn == 4) ASSERT_EQ(255, p[3]);
          }
      }
    }
}

// Bool supplies false and true, so every PathTest case runs on both paths.
INSTANTIATE_TEST_SUITE_P(SimdAndScalar, PathTest, ::testing::Bool());

// The 2x2 block of red, green / blue, white: chroma is the red pixel's alone.
TEST(RgbToYuv420Test, TwoByTwoBlockTakesTopLeftChroma) {
  // The bytes are four luma values, then U and V. With a single block the planar and interleaved
  // layouts coincide, so one expectation serves both. Averaging the block would give a U near 128
  // in full range, not red's 85.
  const struct {
    Key key;
    std::array<int, 6> bytes;
  } cases[] = {{{0, 0}, {76, 150, 29, 255, 85, 255}}, {{0, 1}, {81, 145, 41, 235, 90, 240}}};
  cv::Mat src(2, 2, CV_8UC3);
  src.at<cv::Vec3b>(0, 0) = {255, 0, 0};
  src.at<cv::Vec3b>(0, 1) = {0, 255, 0};
  src.at<cv::Vec3b>(1, 0) = {0, 0, 255};
  src.at<cv::Vec3b>(1, 1) = {255, 255, 255};
  for (const auto& c : cases)
    for (int layout : {ulv::YUV420, ulv::NV12}) {
      cv::Mat dst;
      ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(src, dst, ulv::RGB24, layout, c.key.range, c.key.standard).code);
      ASSERT_EQ(cv::Size(2, 3), dst.size());
      std::array<int, 6> got;
      for (int i = 0; i < 6; ++i) got[i] = dst.data[i];
      EXPECT_EQ(c.bytes, got) << "layout " << layout;
    }
}

TEST(RgbToYuv420Test, OtherPixelsOfABlockChangeOnlyTheirLuma) {
  cv::Mat src = ulv_test::MakeImage(4, 36, CV_8UC3, ulv_test::Pattern::kRandom, 5);
  // A deep copy, so that inverting pixels below leaves `src` as it was.
  cv::Mat changed = src.clone();
  // Pixels with both coordinates even are kept, as these supply the chroma. Elsewhere v becomes
  // 255 - v, which never equals v because 255 is odd.
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      if ((x & 1) || (y & 1)) changed.at<cv::Vec3b>(y, x) = cv::Vec3b(255, 255, 255) - src.at<cv::Vec3b>(y, x);
  cv::Mat a, b;
  ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(src, a, ulv::RGB24, ulv::YUV420, 0, 0).code);
  ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(changed, b, ulv::RGB24, ulv::YUV420, 0, 0).code);
  // Rows 4 and 5 hold the chroma of the 4-row image: 2 * 36 = 72 bytes, 36 of U and 36 of V.
  EXPECT_TRUE(ulv_test::SameBytes(a.rowRange(4, 6), b.rowRange(4, 6)));
  // Shows that the inversion did reach the converter, without which the equal chroma above would
  // prove nothing.
  EXPECT_FALSE(ulv_test::SameBytes(a.rowRange(0, 4), b.rowRange(0, 4)));
}

}  // namespace

// The 16-pixel steps against the converters' own bytes: every 16-pixel window
// of rows of several widths (odd ones included), so that a step wrong at one
// lane or one byte order fails wherever the window starts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "Utils/cvt_color.h"
#include "Utils/cvt_color_steps.h"
#include "cvt_test_util.h"
#include "hpc/cpu_feature.h"

namespace {

// A width of 16 holds one window, 17 holds two and 97 holds 82. The odd widths go without the
// 4:2:0 comparison in CheckRgbToYuv, which needs an even width.
constexpr int kWidths[] = {16, 17, 31, 40, 97};
constexpr int kRows = 4;

using Bytes16 = std::array<uint8_t, 16>;

// Bytes16 guarantees no more than byte alignment, so both this load and the store below must be
// the unaligned forms.
__m128i Load(const Bytes16& b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data())); }

Bytes16 Store(__m128i v) {
  Bytes16 b;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b.data()), v);
  return b;
}

// Byte `k` of the 16 pixels of `cn` bytes from `p`, gathered one by one.
__m128i Plane(const uint8_t* p, int cn, int k) {
  Bytes16 b;
  for (int i = 0; i < 16; ++i) b[i] = p[i * cn + k];
  return Load(b);
}

// Random bytes rarely bring extremes together, so four columns are overwritten: all channels 255,
// all 0, then a lone 255 in the first and in the third channel. Column 8 is written, so `width`
// must be at least 9. In a one-channel image only the scalar's first value counts, so column 5
// becomes 255 and column 8 becomes 0.
cv::Mat Source(int rows, int width, int type, uint64_t seed) {
  cv::Mat m = ulv_test::MakeImage(rows, width, type, ulv_test::Pattern::kRandom, seed);
  m.col(1).setTo(cv::Scalar::all(255));
  m.col(2).setTo(cv::Scalar::all(0));
  m.col(5).setTo(cv::Scalar(255, 0, 0, 0));
  m.col(8).setTo(cv::Scalar(0, 0, 255, 0));
  return m;
}

class CvtColorStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp keeps the test body from running, so no step executes on a CPU without
    // SSE4.1.
    if (!ulv::CpuSupportSSE41()) GTEST_SKIP() << "no SSE4.1";
  }
};

// `Key` packs the last two converter arguments: bit 0 is the first and Key >> 8 the second, so 257
// passes 1 and 1. The steps take the same number as a template argument, which is why it cannot be
// a run-time value here.
template <int Key>
void CheckRgbToYuv(int format, int cn) {
  // Blue is byte 2 in the RGB orders and byte 0 otherwise; red is the opposite end, b_idx ^ 2 (2
  // gives 0, 0 gives 2), and green stays at byte 1.
  const int b_idx = (format == ulv::RGB24 || format == ulv::RGBA32) ? 2 : 0;
  for (int width : kWidths) {
    SCOPED_TRACE(testing::Message() << "key " << Key << " cn " << cn << " width " << width);
    const cv::Mat src = Source(kRows, width, CV_8UC(cn), width * 31 + Key);
    cv::Mat yuv444, yuv420;
    ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(src, yuv444, format, ulv::YUV444, Key & 1, Key >> 8).code);
    const bool even = width % 2 == 0;
    if (even)
      ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(src, yuv420, format, ulv::YUV420, Key & 1, Key >> 8).code);
    const int stride = static_cast<int>(yuv420.step[0]);
    for (int row = 0; row < kRows; ++row)
      for (int x = 0; x + 16 <= width; ++x) {
        SCOPED_TRACE(testing::Message() << "row " << row << " x " << x);
        const uint8_t* p = src.ptr<uint8_t>(row) + x * cn;
        const __m128i r = Plane(p, cn, b_idx ^ 2), g = Plane(p, cn, 1), b = Plane(p, cn, b_idx);
        const __m128i y = ulv::RGBtoY16<Key>(r, g, b);
        __m128i u, v;
        // The chroma step takes the Y bytes in place of green, so Y must be computed first and an
        // error in it can spread to U and V.
        ulv::RGBtoUV16<Key>(r, b, y, &u, &v);
        const uint8_t* packed = yuv444.ptr<uint8_t>(row) + x * 3;
        const Bytes16 planes[3] = {Store(y), Store(u), Store(v)};
        for (int i = 0; i < 16; ++i)
          for (int c = 0; c < 3; ++c) ASSERT_EQ(packed[3 * i + c], planes[c][i]) << "pixel " << i;
        // A 4:2:0 chroma sample covers two columns and two rows, so a window lines up with the
        // chroma rows only at even x. The step sees the pixels of the even row alone; equality
        // therefore also requires that the converter's chroma does not depend on the odd row.
        if (!even || row % 2 || x % 2) continue;
        uint8_t u8[8], v8[8];
        ulv::RGBtoUV8<Key>(r, b, y, u8, v8);
        // U follows the luma rows and V follows U, a quarter of the luma size later, with chroma
        // rows of stride / 2 bytes. For stride 40, row 2 and x 4, U is at 160 + 20 + 2 = 182 and V
        // at 200 + 20 + 2 = 222.
        const uint8_t* u_row = yuv420.data + kRows * stride + (row / 2) * (stride / 2) + x / 2;
        const uint8_t* v_row = yuv420.data + kRows * stride * 5 / 4 + (row / 2) * (stride / 2) + x / 2;
        ASSERT_EQ(0, std::memcmp(u_row, u8, 8));
        ASSERT_EQ(0, std::memcmp(v_row, v8, 8));
      }
  }
}

template <int Key>
void CheckRgbToYuvKey() {
  // Two pairs are enough to cover both positions of blue and both pixel sizes.
  for (auto [format, cn] : {std::pair{ulv::RGB24, 3}, std::pair{ulv::BGRA32, 4}})
    CheckRgbToYuv<Key>(format, cn);
}

TEST_F(CvtColorStepsTest, RgbToYuvStepsEqualTheConverters) {
  CheckRgbToYuvKey<0>();
  CheckRgbToYuvKey<1>();
  CheckRgbToYuvKey<256>();
  CheckRgbToYuvKey<257>();
}

using TermsFun = void (*)(__m128i, __m128i, int32_t*, int32_t*, int32_t*);

struct YuvKey {
  int key;
  TermsFun terms;
};

// The converter is driven by the key and the step by the function beside it, so a row that pairs
// the wrong two makes the comparisons fail.
constexpr YuvKey kYuvKeys[] = {{0, ulv::ChromaToRGBTerms601Full},
                               {1, ulv::ChromaToRGBTerms601Limited},
                               {256, ulv::ChromaToRGBTerms709Full},
                               {257, ulv::ChromaToRGBTerms709Limited}};

// The three planes of 16 pixels with Y bytes `y` and the chroma terms of each pixel.
std::array<Bytes16, 3> Rgb16(int key, const uint8_t* y, const int32_t (&terms)[3][16]) {
  __m128i r, g, b;
  const __m128i luma = Load(*reinterpret_cast<const Bytes16*>(y));
  // The matrix is already contained in the terms; what is left for the luma step is bit 0, turned
  // here from a run-time value into its template argument.
  if (key & 1)
    ulv::LumaToRGB16<true>(luma, terms[0], terms[1], terms[2], &r, &g, &b);
  else
    ulv::LumaToRGB16<false>(luma, terms[0], terms[1], terms[2], &r, &g, &b);
  return {Store(r), Store(g), Store(b)};
}

// A failed ASSERT returns from this helper only, so the calling loops go on to the next window.
void ExpectPixels(const uint8_t* rgb, const std::array<Bytes16, 3>& planes) {
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * i + c], planes[c][i]) << "pixel " << i;
}

TEST_F(CvtColorStepsTest, YuvToRgbStepsEqualThe444Converter) {
  for (const YuvKey& k : kYuvKeys)
    for (int width : kWidths) {
      SCOPED_TRACE(testing::Message() << "key " << k.key << " width " << width);
      const cv::Mat src = Source(kRows, width, CV_8UC3, width * 7 + k.key);
      cv::Mat rgb;
      ASSERT_EQ(0, ulv::ConvertYUV444toRGB(src, rgb, ulv::YUV444, ulv::RGB24, k.key & 1, k.key >> 8).code);
      for (int row = 0; row < kRows; ++row)
        for (int x = 0; x + 16 <= width; ++x) {
          SCOPED_TRACE(testing::Message() << "row " << row << " x " << x);
          const uint8_t* p = src.ptr<uint8_t>(row) + x * 3;
          Bytes16 y;
          for (int i = 0; i < 16; ++i) y[i] = p[3 * i];
          int32_t terms[3][16];
          k.terms(Plane(p, 3, 1), Plane(p, 3, 2), terms[0], terms[1], terms[2]);
          ExpectPixels(rgb.ptr<uint8_t>(row) + x * 3, Rgb16(k.key, y.data(), terms));
        }
    }
}

// 4:2:0: the terms of 16 samples serve 32 pixels, two by two.
TEST_F(CvtColorStepsTest, YuvToRgbStepsEqualThe420Converter) {
  // A window is 32 pixels here, and widths are even as chroma is shared in pairs. Width 34 adds a
  // second window at x = 2, which starts at chroma sample 1.
  for (const YuvKey& k : kYuvKeys)
    for (int width : {32, 34, 64, 98}) {
      SCOPED_TRACE(testing::Message() << "key " << k.key << " width " << width);
      // Six rows hold the 4 luma rows and, in the remaining 2, both chroma planes.
      const cv::Mat src = Source(kRows * 3 / 2, width, CV_8UC1, width * 5 + k.key);
      cv::Mat rgb;
      ASSERT_EQ(0, ulv::ConvertYUV420toRGB(src, rgb, ulv::YUV420, ulv::RGB24, k.key & 1, k.key >> 8).code);
      const int stride = static_cast<int>(src.step[0]);
      for (int row = 0; row < kRows; ++row)
        for (int x = 0; x + 32 <= width; x += 2) {
          SCOPED_TRACE(testing::Message() << "row " << row << " x " << x);
          const uint8_t* u = src.data + kRows * stride + (row / 2) * (stride / 2) + x / 2;
          const uint8_t* v = src.data + kRows * stride * 5 / 4 + (row / 2) * (stride / 2) + x / 2;
          int32_t samples[3][16];
          k.terms(Load(*reinterpret_cast<const Bytes16*>(u)), Load(*reinterpret_cast<const Bytes16*>(v)),
                  samples[0], samples[1], samples[2]);
          for (int half = 0; half < 2; ++half) {
            int32_t terms[3][16];
            // Each sample is repeated for two neighbouring pixels: in the second half, i = 3 takes
            // sample (16 + 3) / 2 = 9, which serves pixels 18 and 19 of the window.
            for (int c = 0; c < 3; ++c)
              for (int i = 0; i < 16; ++i) terms[c][i] = samples[c][(16 * half + i) / 2];
            ExpectPixels(rgb.ptr<uint8_t>(row) + (x + 16 * half) * 3,
                         Rgb16(k.key, src.ptr<uint8_t>(row) + x + 16 * half, terms));
          }
        }
    }
}

}  // namespace

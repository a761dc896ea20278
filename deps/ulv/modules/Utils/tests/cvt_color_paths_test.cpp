// The SSE4.1 blocks against the per-pixel path at every width and over every
// input value, and one thread against many: the bytes must not depend on either.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include <functional>
#include <vector>

#include "Utils/cvt_color.h"
#include "cvt_test_util.h"

namespace {

using Convert = std::function<ulv::aError(const cv::Mat&, cv::Mat&)>;

// One converter with its formats, range and standard already bound into `run`, so the tests can
// treat all routes alike and vary only the source. The other fields say which sources the route
// accepts: the element type, whether the rows include 4:2:0 chroma, and whether odd widths must be
// left out.
struct Conversion {
  const char* name;
  int src_type;
  bool yuv420_source;  // rows x 3/2, even widths only
  bool even_only;
  Convert run;
};

// Builds seven conversions for each of the four RGB formats in full range, 28 in all, and 24 in
// limited range, where grey is left out.
std::vector<Conversion> AllConversions(int range, int standard) {
  std::vector<Conversion> all;
  for (int f : {ulv::RGB24, ulv::BGR24, ulv::BGRA32, ulv::RGBA32}) {
    const int type = (f == ulv::BGRA32 || f == ulv::RGBA32) ? CV_8UC4 : CV_8UC3;
    for (int layout : {ulv::YUV420, ulv::NV12})
      all.push_back({"rgb->420", type, false, true, [=](const cv::Mat& s, cv::Mat& d) {
                       // Captured by value, because the lambda runs after the loop variables and
                       // this function's arguments are gone.
                       return ulv::ConvertRGBtoYUV420(s, d, f, layout, range, standard);
                     }});
    all.push_back({"rgb->444", type, false, false, [=](const cv::Mat& s, cv::Mat& d) {
                     return ulv::ConvertRGBtoYUV444(s, d, f, ulv::YUV444, range, standard);
                   }});
    // Grey in limited range returns an error, which the tests' checks for code 0 would report as a
    // failure.
    if (range == 0)
      all.push_back({"rgb->grey", type, false, false, [=](const cv::Mat& s, cv::Mat& d) {
                       return ulv::ConvertRGBtoGRAY(s, d, f, ulv::GRAY, range, standard);
                     }});
    for (int layout : {ulv::YUV420, ulv::NV12})
      all.push_back({"420->rgb", CV_8UC1, true, true, [=](const cv::Mat& s, cv::Mat& d) {
                       return ulv::ConvertYUV420toRGB(s, d, layout, f, range, standard);
                     }});
    all.push_back({"444->rgb", CV_8UC3, false, false, [=](const cv::Mat& s, cv::Mat& d) {
                     return ulv::ConvertYUV444toRGB(s, d, ulv::YUV444, f, range, standard);
                   }});
  }
  return all;
}

cv::Mat Source(const Conversion& c, int width, uint64_t seed) {
  // Six rows of 4:2:0 make four image rows, so both kinds of source describe images of the same
  // height.
  const int rows = c.yuv420_source ? 6 : 4;
  cv::Mat m = ulv_test::MakeImage(rows, width, c.src_type, ulv_test::Pattern::kRandom, seed);
  // Puts a column of the highest value beside one of the lowest, so saturation is met at many
  // widths whatever the random pixels hold. The guard covers both calls and keeps the column
  // indices inside narrow images. `col` returns a view, so `setTo` writes into `m`.
  if (width > 3) m.col(1).setTo(cv::Scalar::all(255)), m.col(2).setTo(cv::Scalar::all(0));
  return m;
}

TEST(CvtColorPathsTest, SimdEqualsPerPixelAtEveryWidth) {
  // A key packs range into bit 0 and standard into the bits from 8 up: 257 is range 1 with
  // standard 1.
  for (int key : {0, 1, 256, 257})
    for (const Conversion& c : AllConversions(key & 1, key >> 8))
      for (int width = 0; width <= 100; ++width) {
        if (c.even_only && (width & 1)) continue;
        SCOPED_TRACE(testing::Message() << c.name << " key " << key << " width " << width);
        // The seed depends on width and key, so each source can be reproduced from the trace.
        const cv::Mat src = Source(c, width, width + 17 * key);
        cv::Mat simd, scalar;
        ASSERT_EQ(0, c.run(src, simd).code);
        {
          // The braces end the life of `force` before the next width, so that the next first run
          // is not made on the per-pixel path as well.
          ulv_test::ScalarPath force;
          ASSERT_EQ(0, c.run(src, scalar).code);
        }
        ASSERT_TRUE(ulv_test::SameBytes(simd, scalar));
      }
}

TEST(CvtColorPathsTest, OneThreadEqualsMany) {
  for (int key : {0, 257})
    for (const Conversion& c : AllConversions(key & 1, key >> 8)) {
      SCOPED_TRACE(testing::Message() << c.name << " key " << key);
      // 720 rows of 4:2:0 are 480 image rows. The width of 642 is even, as 4:2:0 needs, but 2 more
      // than a multiple of 16, so a row does not divide evenly into 16-pixel blocks.
      const cv::Mat src = ulv_test::MakeImage(c.yuv420_source ? 720 : 480, 642, c.src_type,
                                              ulv_test::Pattern::kRandom, 3);
      cv::Mat many, one;
      ASSERT_EQ(0, c.run(src, many).code);
      {
        // TBB applies the limit while this object lives, so the scope confines it to the second
        // run.
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        ASSERT_EQ(0, c.run(src, one).code);
      }
      ASSERT_TRUE(ulv_test::SameBytes(many, one));
    }
}

// 4096 x 4096 pixels, pixel i holding the three bytes of i: every triple once.
cv::Mat EveryTriple() {
  // 4096 * 4096 is 2^24, exactly the number of three-byte values. A newly allocated matrix has no
  // gaps between rows, so one pointer can walk through it all.
  cv::Mat m(4096, 4096, CV_8UC3);
  uint8_t* p = m.data;
  for (uint32_t i = 0; i < (1u << 24); ++i, p += 3) {
    // For example i = 0x010203 is stored as 3, 2, 1.
    p[0] = i & 255;
    p[1] = (i >> 8) & 255;
    p[2] = i >> 16;
  }
  return m;
}

// A 4096 x 4096 frame in YUV420 or NV12 whose 2 x 2 blocks meet every (U, V)
// pair with every Y: sample s carries U = s & 255, V = (s >> 8) & 255 and its
// four pixels the Y values 4 (s >> 16) + 0..3.
cv::Mat EveryYuv420(int layout) {
  constexpr int kSize = 4096, kHalf = kSize / 2;
  cv::Mat m(kSize * 3 / 2, kSize, CV_8UC1);
  uint8_t* y = m.data;
  // Chroma follows the full luma plane. NV12 fills this area with pairs through `u` alone; YUV420
  // puts V one quarter-size plane further on.
  uint8_t* u = y + kSize * kSize;
  uint8_t* v = u + kHalf * kHalf;
  for (int k = 0; k < kHalf; ++k)
    for (int j = 0; j < kHalf; ++j) {
      // With 2048 * 2048 blocks, s >> 16 runs from 0 to 63, so the largest luma is 4 * 63 + 3 =
      // 255 and nothing wraps. As an example, s = 0x020102 gives U = 2, V = 1 and the luma values
      // 8 to 11.
      const uint32_t s = static_cast<uint32_t>(k) * kHalf + j;
      const uint8_t luma = static_cast<uint8_t>(4 * (s >> 16));
      y[2 * k * kSize + 2 * j] = luma;
      y[2 * k * kSize + 2 * j + 1] = luma + 1;
      y[(2 * k + 1) * kSize + 2 * j] = luma + 2;
      y[(2 * k + 1) * kSize + 2 * j + 1] = luma + 3;
      if (layout == ulv::NV12) {
        u[2 * s] = s & 255;
        u[2 * s + 1] = (s >> 8) & 255;
      } else {
        u[s] = s & 255;
        v[s] = (s >> 8) & 255;
      }
    }
  return m;
}

enum class Route { kYuv444ToRgb, kYuv420ToRgb, kRgbToYuv444, kRgbToYuv420, kRgbToGrey };

// Passes the arguments on unchanged to the converter the route names, so the table below can hold
// plain data. A new route needs a case here as well as a row there.
ulv::aError ConvertBy(Route route, const cv::Mat& src, cv::Mat& dst, int src_format,
                      int dst_format, int range, int standard) {
  switch (route) {
    case Route::kYuv444ToRgb:
      return ulv::ConvertYUV444toRGB(src, dst, src_format, dst_format, range, standard);
    case Route::kYuv420ToRgb:
      return ulv::ConvertYUV420toRGB(src, dst, src_format, dst_format, range, standard);
    case Route::kRgbToYuv444:
      return ulv::ConvertRGBtoYUV444(src, dst, src_format, dst_format, range, standard);
    case Route::kRgbToYuv420:
      return ulv::ConvertRGBtoYUV420(src, dst, src_format, dst_format, range, standard);
    case Route::kRgbToGrey:
      return ulv::ConvertRGBtoGRAY(src, dst, src_format, dst_format, range, standard);
  }
  // Reached only by a value that names no route; the non-zero code then fails the caller's
  // assertion.
  return ulv::aError(-1, "route");
}

TEST(CvtColorPathsTest, SimdEqualsPerPixelOverEveryValue) {
  const cv::Mat triples = EveryTriple();
  cv::Mat triples4;
  // The colour bytes are kept and an alpha byte is added. Reading the result as BGRA32 only swaps
  // the roles of red and blue, so it still holds each triple once.
  cv::cvtColor(triples, triples4, cv::COLOR_RGB2RGBA);
  const cv::Mat i420 = EveryYuv420(ulv::YUV420), nv12 = EveryYuv420(ulv::NV12);
  struct Case {
    Route route;
    const cv::Mat* src;
    int src_format, dst_format;
  };
  const Case cases[] = {
      {Route::kYuv444ToRgb, &triples, ulv::YUV444, ulv::RGB24},
      {Route::kYuv444ToRgb, &triples, ulv::YUV444, ulv::BGRA32},
      {Route::kYuv420ToRgb, &i420, ulv::YUV420, ulv::RGB24},
      {Route::kYuv420ToRgb, &nv12, ulv::NV12, ulv::BGRA32},
      {Route::kRgbToYuv444, &triples, ulv::RGB24, ulv::YUV444},
      {Route::kRgbToYuv444, &triples4, ulv::BGRA32, ulv::YUV444},
      {Route::kRgbToYuv420, &triples, ulv::RGB24, ulv::YUV420},
      {Route::kRgbToYuv420, &triples4, ulv::BGRA32, ulv::NV12},
      {Route::kRgbToGrey, &triples, ulv::BGR24, ulv::GRAY},
      {Route::kRgbToGrey, &triples4, ulv::RGBA32, ulv::GRAY},
  };
  for (const Case& c : cases)
    for (int key : {0, 1, 256, 257}) {
      if (c.route == Route::kRgbToGrey && (key & 1)) continue;  // grey is full range only
      SCOPED_TRACE(testing::Message() << ulv::ePixelFormat(c.src_format) << " to "
                                      << ulv::ePixelFormat(c.dst_format) << " key " << key);
      const int range = key & 1, standard = key >> 8;
      // Both runs go through this one lambda, so they cannot differ in their arguments, only in
      // the path taken.
      auto convert = [&](cv::Mat& dst) {
        return ConvertBy(c.route, *c.src, dst, c.src_format, c.dst_format, range, standard).code;
      };
      cv::Mat simd, scalar;
      ASSERT_EQ(0, convert(simd));
      {
        ulv_test::ScalarPath force;
        ASSERT_EQ(0, convert(scalar));
      }
      ASSERT_TRUE(ulv_test::SameBytes(simd, scalar));
    }
}

}  // namespace

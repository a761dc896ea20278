// The SSE4.1 blocks against the per-pixel path at every width, and one thread
// against many: the bytes must not depend on either.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <functional>
#include <vector>

#include "Utils/cvt_color.h"
#include "cvt_test_util.h"

namespace {

using Convert = std::function<ulv::aError(const cv::Mat&, cv::Mat&)>;

struct Conversion {
  const char* name;
  int src_type;
  bool yuv420_source;  // rows x 3/2, even widths only
  bool even_only;
  Convert run;
};

std::vector<Conversion> AllConversions(int range, int standard) {
  std::vector<Conversion> all;
  for (int f : {ulv::RGB24, ulv::BGR24, ulv::BGRA32, ulv::RGBA32}) {
    const int type = (f == ulv::BGRA32 || f == ulv::RGBA32) ? CV_8UC4 : CV_8UC3;
    for (int layout : {ulv::YUV420, ulv::NV12})
      all.push_back({"rgb->420", type, false, true, [=](const cv::Mat& s, cv::Mat& d) {
                       return ulv::ConvertRGBtoYUV420(s, d, f, layout, range, standard);
                     }});
    all.push_back({"rgb->444", type, false, false, [=](const cv::Mat& s, cv::Mat& d) {
                     return ulv::ConvertRGBtoYUV444(s, d, f, ulv::YUV444, range, standard);
                   }});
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
  const int rows = c.yuv420_source ? 6 : 4;
  cv::Mat m = ulv_test::MakeImage(rows, width, c.src_type, ulv_test::Pattern::kRandom, seed);
  if (width > 3) m.col(1).setTo(cv::Scalar::all(255)), m.col(2).setTo(cv::Scalar::all(0));
  return m;
}

TEST(CvtColorPathsTest, SimdEqualsPerPixelAtEveryWidth) {
  for (int key : {0, 1, 256, 257})
    for (const Conversion& c : AllConversions(key & 1, key >> 8))
      for (int width = 0; width <= 100; ++width) {
        if (c.even_only && (width & 1)) continue;
        SCOPED_TRACE(testing::Message() << c.name << " key " << key << " width " << width);
        const cv::Mat src = Source(c, width, width + 17 * key);
        cv::Mat simd, scalar;
        ASSERT_EQ(0, c.run(src, simd).code);
        {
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
      const cv::Mat src = ulv_test::MakeImage(c.yuv420_source ? 720 : 480, 642, c.src_type,
                                              ulv_test::Pattern::kRandom, 3);
      cv::Mat many, one;
      ASSERT_EQ(0, c.run(src, many).code);
      {
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        ASSERT_EQ(0, c.run(src, one).code);
      }
      ASSERT_TRUE(ulv_test::SameBytes(many, one));
    }
}

}  // namespace

// The converters' checks: their order, codes, texts and what they leave in
// the destination.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Utils/cvt_color.h"

namespace {

using Conv = std::function<ulv::aError(const cv::Mat&, cv::Mat&)>;

// One row of the failure table: `run` is called with `src` and a fresh destination, and the
// returned error and the destination's size are compared with the other fields. `what` only labels
// a failed expectation. `created` tells whether the failure came before or after the destination
// was allocated.
struct Case {
  const char* what;
  cv::Mat src;
  Conv run;
  int code;
  std::string message;
  cv::Size created;  // the destination's size afterwards; (0, 0) untouched
};

// These texts are compared character for character with the returned message, so the spacing and
// the order of the operands matter.
const std::string kRgbCn3 =
    "(ePixelFormat::BGR24 == src_format || ePixelFormat::RGB24 == src_format) && (rgb_cn != 3)";
const std::string kRgbCn4 =
    "(ePixelFormat::BGRA32 == src_format || ePixelFormat::RGBA32 == src_format) && (rgb_cn != 4)";
const std::string kSrcFormat =
    "src_format < ePixelFormat::RGB24 || src_format > ePixelFormat::RGBA32";

TEST(CvtColorFailureTest, ChecksInOrder) {
  using namespace ulv;
  // The pixels stay uninitialised because the outcomes here depend on shape, type and arguments
  // alone. `rgb16` breaks two rules when passed as RGB24, depth and channel count, so the -3 it
  // gets shows that depth is tested first. `odd` has 3 rows and 4 columns, so its rows alone are
  // odd.
  const cv::Mat rgb(4, 4, CV_8UC3), rgba(4, 4, CV_8UC4), rgb16(4, 4, CV_16UC4), odd(3, 4, CV_8UC3);
  // Six rows of one channel make a 4 x 4 frame in 4:2:0, since 4 * 3 / 2 = 6. `yuv_rows` fails the
  // shape check because 4 % 3 is 1, while `yuv3` has the right shape and the wrong channel count.
  const cv::Mat yuv(6, 4, CV_8UC1), yuv3(6, 4, CV_8UC3), yuv_rows(4, 4, CV_8UC1), yuv444(4, 4, CV_8UC3);
  // A created size is width first: {4, 6} is the 4:2:0 destination of a 4 x 4 image. The 4:2:0
  // routes have already allocated it when the lookup of the conversion fails, whereas the 4:4:4
  // and grey routes fail with the destination untouched. The YV12 source also fails late, with -3
  // and no text.
  const Case cases[] = {
      {"420 16-bit", rgb16, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, RGB24, YUV420, 0, 0); }, -3, "src.depth() != CV_8U", {}},
      {"420 rgb cn", rgba, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, RGB24, YUV420, 0, 0); }, -10, kRgbCn3, {}},
      {"420 rgba cn", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, BGRA32, NV12, 0, 0); }, -10, kRgbCn4, {}},
      {"420 src format", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, YUV444, YUV420, 0, 0); }, -10, kSrcFormat, {}},
      {"420 dst YV12", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, RGB24, YV12, 0, 0); }, -10,
       "ePixelFormat::YUV420 != dst_format && ePixelFormat::NV12 != dst_format", {}},
      {"420 odd", odd, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, RGB24, NV12, 0, 0); }, -10, "(src.cols & 1) || (src.rows & 1)", {}},
      {"420 range 2", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV420(s, d, RGB24, YUV420, 2, 0); }, -2, "!cvt_fun", {4, 6}},
      {"444 src format", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV444(s, d, 0, YUV444, 0, 0); }, -10, kSrcFormat, {}},
      {"444 standard 2", rgb, [](auto& s, auto& d) { return ConvertRGBtoYUV444(s, d, RGB24, YUV444, 0, 2); }, -2, "!cvt_fun", {}},
      {"grey limited", rgb, [](auto& s, auto& d) { return ConvertRGBtoGRAY(s, d, BGR24, GRAY, 1, 1); }, -2, "!cvt_fun", {}},
      {"grey src format", rgb, [](auto& s, auto& d) { return ConvertRGBtoGRAY(s, d, 11, GRAY, 0, 0); }, -10, kSrcFormat, {}},
      {"444->rgb cn", rgba, [](auto& s, auto& d) { return ConvertYUV444toRGB(s, d, YUV444, RGB24, 0, 0); }, -10, "src.channels() != 3", {}},
      {"444->rgb key", yuv444, [](auto& s, auto& d) { return ConvertYUV444toRGB(s, d, YUV444, RGB24, 2, 0); }, -2, "!cvt_fun", {}},
      {"420->rgb rows", yuv_rows, [](auto& s, auto& d) { return ConvertYUV420toRGB(s, d, YUV420, RGB24, 0, 0); }, -10,
       "(src.cols & 1) || (src.rows % 3 != 0)", {}},
      {"420->rgb cn", yuv3, [](auto& s, auto& d) { return ConvertYUV420toRGB(s, d, NV12, RGB24, 0, 0); }, -10, "src.channels() != 1", {}},
      {"420->rgb key", yuv, [](auto& s, auto& d) { return ConvertYUV420toRGB(s, d, NV12, RGB24, 0, 2); }, -2, "!cvt_fun", {4, 4}},
      {"420->rgb YV12", yuv, [](auto& s, auto& d) { return ConvertYUV420toRGB(s, d, YV12, RGBA32, 0, 0); }, -3, "", {4, 4}},
  };
  for (const Case& c : cases) {
    // A new destination for each row, as one left over from an earlier row would hide whether this
    // call allocated anything.
    cv::Mat dst;
    const ulv::aError e = c.run(c.src, dst);
    EXPECT_EQ(c.code, e.code) << c.what;
    EXPECT_EQ(c.message, e.message) << c.what;
    EXPECT_EQ("ulv", e.module) << c.what;
    EXPECT_EQ(c.created, dst.size()) << c.what;
  }
}

TEST(CvtColorFailureTest, EmptySourcesConvertToEmptyImages) {
  cv::Mat none(0, 0, CV_8UC1), rows0(0, 4, CV_8UC3), dst;
  // Zero rows pass the shape check, as 0 % 3 and 0 & 1 are both 0, so an empty source is a success
  // with code 0 and not an error.
  EXPECT_EQ(0, ulv::ConvertYUV420toRGB(none, dst, ulv::YUV420, ulv::RGB24, 0, 0).code);
  EXPECT_TRUE(dst.empty());
  EXPECT_EQ(0, ulv::ConvertRGBtoYUV444(rows0, dst, ulv::RGB24, ulv::YUV444, 0, 0).code);
  EXPECT_TRUE(dst.empty());
}

}  // namespace

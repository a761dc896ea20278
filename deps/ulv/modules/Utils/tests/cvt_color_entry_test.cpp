// The entry ConvertImageFormat: its route table over every pair of numbers,
// equal formats, in-place and overlapping conversions and its failures.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <map>
#include <utility>

#include "Utils/cvt_color.h"
#include "cvt_test_util.h"

namespace {

using ulv_test::Pattern;

// A valid source of each format, 6 x 4 pixels (YUV 4:2:0 as 9 x 4).
cv::Mat SourceOf(int format) {
  // The 9 rows of a 4:2:0 source are 6 luma rows and 3 rows' worth of chroma. Numbers that name no
  // format get a three-channel image from the default case, so the tests can pass them to the
  // entry with a source that is not empty.
  switch (format) {
    case ulv::BGRA32: case ulv::RGBA32: return ulv_test::MakeImage(6, 4, CV_8UC4, Pattern::kRandom, format);
    case ulv::YUV420: case ulv::NV12: case ulv::YV12: case ulv::NV21:
      return ulv_test::MakeImage(9, 4, CV_8UC1, Pattern::kRandom, format);
    case ulv::GRAY: return ulv_test::MakeImage(6, 4, CV_8UC1, Pattern::kRandom, format);
    default: return ulv_test::MakeImage(6, 4, CV_8UC3, Pattern::kRandom, format);
  }
}

enum Via { kNone, kConverter, kOpenCv };
struct Expect {
  Via via;
  int code;  // OpenCV's code, when via OpenCV
};

// The routes the entry must offer (range 0, standard 0); every other pair is -3.
std::map<std::pair<int, int>, Expect> Routes() {
  using namespace ulv;
  // A pair absent from this map is itself an expectation: RouteTableOverEveryPair demands -3 for
  // it. A newly supported route therefore has to be added here.
  std::map<std::pair<int, int>, Expect> r;
  // OpenCV's code names only matter for what they do to the channels. Swapping red and blue is the
  // same operation both ways, so BGR2RGB also serves RGB to BGR.
  r[{RGB24, BGR24}] = {kOpenCv, cv::COLOR_BGR2RGB};
  r[{RGB24, BGRA32}] = {kOpenCv, cv::COLOR_BGR2RGBA};
  // RGB to RGBA keeps the channel order and only adds alpha, which is what BGR2BGRA does.
  r[{RGB24, RGBA32}] = {kOpenCv, cv::COLOR_BGR2BGRA};
  r[{BGR24, RGB24}] = {kOpenCv, cv::COLOR_BGR2RGB};
  r[{BGR24, BGRA32}] = {kOpenCv, cv::COLOR_BGR2BGRA};
  r[{BGR24, RGBA32}] = {kOpenCv, cv::COLOR_BGR2RGBA};
  r[{BGRA32, RGB24}] = {kOpenCv, cv::COLOR_BGRA2RGB};
  r[{BGRA32, BGR24}] = {kOpenCv, cv::COLOR_BGRA2BGR};
  r[{BGRA32, RGBA32}] = {kOpenCv, cv::COLOR_BGRA2RGBA};
  r[{RGBA32, RGB24}] = {kOpenCv, cv::COLOR_BGRA2BGR};
  r[{RGBA32, BGR24}] = {kOpenCv, cv::COLOR_BGRA2RGB};
  r[{RGBA32, BGRA32}] = {kOpenCv, cv::COLOR_BGRA2RGBA};
  r[{RGB24, GRAY}] = {kOpenCv, cv::COLOR_RGB2GRAY};
  r[{BGR24, GRAY}] = {kOpenCv, cv::COLOR_BGR2GRAY};
  r[{BGRA32, GRAY}] = {kOpenCv, cv::COLOR_BGRA2GRAY};
  r[{RGBA32, GRAY}] = {kOpenCv, cv::COLOR_RGBA2GRAY};
  for (int rgb : {RGB24, BGR24, BGRA32, RGBA32}) {
    r[{rgb, YUV444}] = {kConverter, 0};
    r[{rgb, YUV420}] = {kConverter, 0};
    r[{rgb, NV12}] = {kConverter, 0};
    r[{YUV444, rgb}] = {kConverter, 0};
    r[{YUV420, rgb}] = {kConverter, 0};
    r[{NV12, rgb}] = {kConverter, 0};
    // Grey is repeated into every colour channel, so the order of red and blue makes no difference
    // and only the channel count picks the code.
    r[{GRAY, rgb}] = {kOpenCv, (rgb == RGB24 || rgb == BGR24) ? cv::COLOR_GRAY2BGR : cv::COLOR_GRAY2BGRA};
  }
  // Both layouts begin with the full luma plane, and grey is just that plane, so one code serves
  // the two.
  r[{YUV420, GRAY}] = {kOpenCv, cv::COLOR_YUV2GRAY_420};
  r[{NV12, GRAY}] = {kOpenCv, cv::COLOR_YUV2GRAY_420};
  return r;
}

// Calls the converter that the entry should pick, for the pairs marked kConverter only. The range
// test relies on the RGB formats being numbered in one run from RGB24 to RGBA32. The last line
// takes YUV420 and NV12 alike, as ConvertYUV420toRGB tells them apart by from.
ulv::aError Direct(const cv::Mat& src, int from, int to, cv::Mat& dst) {
  using namespace ulv;
  const bool rgb_from = from >= RGB24 && from <= RGBA32;
  if (rgb_from && to == YUV444) return ConvertRGBtoYUV444(src, dst, from, to, 0, 0);
  if (rgb_from) return ConvertRGBtoYUV420(src, dst, from, to, 0, 0);
  if (from == YUV444) return ConvertYUV444toRGB(src, dst, from, to, 0, 0);
  return ConvertYUV420toRGB(src, dst, from, to, 0, 0);
}

using ulv::aError;

TEST(ConvertImageFormatTest, RouteTableOverEveryPair) {
  const auto routes = Routes();
  // 0 to 11 in both places gives 132 pairs once the equal ones are skipped; equal formats have a
  // test of their own.
  for (int from = 0; from <= 11; ++from)
    for (int to = 0; to <= 11; ++to) {
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const cv::Mat src = SourceOf(from);
      cv::Mat dst(1, 1, CV_8UC1, cv::Scalar(7));
      // A second header on the old buffer. It keeps that memory alive, so a new allocation cannot
      // get the same address and pass the comparison of data pointers below by chance.
      const cv::Mat before = dst;
      const aError e = ulv::ConvertImageFormat(src, from, to, dst, false, 0, 0);
      EXPECT_EQ("ulv", e.module);
      const auto it = routes.find({from, to});
      if (it == routes.end()) {
        EXPECT_EQ(-3, e.code);
        EXPECT_EQ(before.data, dst.data);  // left as it was
        continue;
      }
      // On a supported route the 1 x 1 destination has to be replaced by one of the right size and
      // type, which the comparison with a separately made result checks.
      ASSERT_EQ(0, e.code) << e.message;
      cv::Mat expected;
      if (it->second.via == kOpenCv)
        cv::cvtColor(src, expected, it->second.code, 0);
      else
        ASSERT_EQ(0, Direct(src, from, to, expected).code);
      EXPECT_TRUE(ulv_test::SameBytes(expected, dst));
    }
}

TEST(ConvertImageFormatTest, EqualFormatsShareOrCopy) {
  // 0 and 42 name no format, yet equal numbers must succeed: the comparison of from and to comes
  // before the look-up of a route.
  for (int format : {0, int(ulv::RGB24), int(ulv::YV12), int(ulv::NV21), 42}) {
    const cv::Mat src = SourceOf(format);
    // self starts as a header on src and is then both source and destination of one call, which
    // must leave it on the same pixels.
    cv::Mat shared, copied, self = src;
    ASSERT_EQ(0, ulv::ConvertImageFormat(src, format, format, shared, false, 0, 0).code);
    // The fifth argument asks for a copy: with true the pixels must be equal but lie in another
    // buffer.
    ASSERT_EQ(0, ulv::ConvertImageFormat(src, format, format, copied, true, 0, 0).code);
    ASSERT_EQ(0, ulv::ConvertImageFormat(self, format, format, self, false, 0, 0).code);
    EXPECT_EQ(src.data, shared.data);
    EXPECT_EQ(src.data, self.data);
    EXPECT_NE(src.data, copied.data);
    EXPECT_TRUE(ulv_test::SameBytes(src, copied));
  }
}

TEST(ConvertImageFormatTest, EmptySourceEmptiesTheDestination) {
  for (const cv::Mat& src : {cv::Mat(), cv::Mat(0, 4, CV_8UC3), cv::Mat(4, 0, CV_8UC3)})
    for (int to : {int(ulv::RGB24), int(ulv::YUV420)}) {
      // Starts non-empty, so that the final check proves the entry released it.
      cv::Mat dst(2, 2, CV_8UC3);
      const aError e = ulv::ConvertImageFormat(src, ulv::RGB24, to, dst, false, 0, 0);
      EXPECT_EQ(-10, e.code);
      EXPECT_TRUE(dst.empty());
    }
}

TEST(ConvertImageFormatTest, SourceMustMatchItsFormat) {
  // The status is the converter's own (or, on OpenCV's routes, the entry's
  // check): the code with the failed condition as its message.
  const struct {
    int from, to;
    cv::Mat src;
    int code;
    const char* message;
  } cases[] = {
      {ulv::RGB24, ulv::YUV444, cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1)), -3, "src.depth() != CV_8U"},
      {ulv::RGB24, ulv::BGR24, cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(1)), -10, "src.channels() != 3"},
      {ulv::BGRA32, ulv::GRAY, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), -10, "src.channels() != 4"},
      {ulv::YUV444, ulv::RGB24, cv::Mat(4, 4, CV_8UC1, cv::Scalar::all(1)), -10, "src.channels() != 3"},
      {ulv::GRAY, ulv::RGB24, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), -10, "src.channels() != 1"},
      {ulv::YUV420, ulv::GRAY, cv::Mat(4, 4, CV_8UC1, cv::Scalar::all(1)), -10,
       "src.channels() != 1 || src.rows % 3 != 0 || (src.cols & 1)"},
      {ulv::NV12, ulv::RGB24, cv::Mat(6, 5, CV_8UC1, cv::Scalar::all(1)), -10,
       "(src.cols & 1) || (src.rows % 3 != 0)"},
      {ulv::NV12, ulv::RGB24, cv::Mat(6, 4, CV_8UC3, cv::Scalar::all(1)), -10, "src.channels() != 1"},
  };
  for (const auto& c : cases) {
    cv::Mat dst;
    const ulv::aError e = ulv::ConvertImageFormat(c.src, c.from, c.to, dst, false, 0, 0);
    EXPECT_EQ(c.code, e.code) << c.from << " -> " << c.to;
    EXPECT_EQ(c.message, e.message) << c.from << " -> " << c.to;
    EXPECT_EQ("ulv", e.module);
    // These failures must come before the destination is allocated.
    EXPECT_TRUE(dst.empty());
  }
}

TEST(ConvertImageFormatTest, NumbersOutsideTheTableAreUnsupported) {
  const cv::Mat src = SourceOf(ulv::RGB24);
  // The two large numbers equal a valid format in their low 16 bits. An entry that cut the number
  // to 16 bits, or let it spill into a neighbouring field of a combined key, could take them for
  // supported routes.
  for (int to : {0, 11, -1, 65536 + int(ulv::BGR24), 131072 + int(ulv::YUV444)}) {
    cv::Mat dst;
    EXPECT_EQ(-3, ulv::ConvertImageFormat(src, ulv::RGB24, to, dst, false, 0, 0).code) << to;
  }
}

TEST(ConvertImageFormatTest, GreyRoutesByKey) {
  // 36 columns are no multiple of 16, so a converter that works in blocks also has to handle a
  // remainder.
  const cv::Mat src = ulv_test::MakeImage(4, 36, CV_8UC3, Pattern::kRandom, 4);
  cv::Mat viacv, ours, expected, limited;
  // With 0, 0 as the last two arguments, grey comes from OpenCV and must match cvtColor byte for
  // byte.
  ASSERT_EQ(0, ulv::ConvertImageFormat(src, ulv::BGR24, ulv::GRAY, viacv, false, 0, 0).code);
  cv::cvtColor(src, expected, cv::COLOR_BGR2GRAY);
  EXPECT_TRUE(ulv_test::SameBytes(expected, viacv));
  // With 0, 1 the route changes to ConvertRGBtoGRAY, whose output replaces the earlier content of
  // expected.
  ASSERT_EQ(0, ulv::ConvertImageFormat(src, ulv::BGR24, ulv::GRAY, ours, false, 0, 1).code);
  ASSERT_EQ(0, ulv::ConvertRGBtoGRAY(src, expected, ulv::BGR24, ulv::GRAY, 0, 1).code);
  EXPECT_TRUE(ulv_test::SameBytes(expected, ours));
  // With 1, 0 there is no grey converter, and the call fails with -2 instead of falling back to
  // OpenCV.
  const aError e = ulv::ConvertImageFormat(src, ulv::BGR24, ulv::GRAY, limited, false, 1, 0);
  EXPECT_EQ(-2, e.code);
  EXPECT_EQ("!cvt_fun", e.message);
}

TEST(ConvertImageFormatTest, ConverterFailureReturnedAsIs) {
  // 5 rows cannot be split into pairs for 4:2:0 chroma. The code and message must be those of the
  // converter, not replaced by the entry.
  const cv::Mat odd = ulv_test::MakeImage(5, 4, CV_8UC3, Pattern::kRandom, 2);
  cv::Mat dst;
  const aError e = ulv::ConvertImageFormat(odd, ulv::RGB24, ulv::YUV420, dst, false, 0, 0);
  EXPECT_EQ(-10, e.code);
  EXPECT_EQ("(src.cols & 1) || (src.rows & 1)", e.message);
}

TEST(ConvertImageFormatTest, InPlaceAndOverlappingGoThroughATemporary) {
  const cv::Mat rgb = ulv_test::MakeImage(8, 40, CV_8UC3, Pattern::kRandom, 6);
  // Made from separate buffers, so it is the reference for both overlapping RGB cases below.
  cv::Mat expected;
  ASSERT_EQ(0, ulv::ConvertRGBtoYUV444(rgb, expected, ulv::RGB24, ulv::YUV444, 0, 0).code);

  // A clone, because the call overwrites its own source and rgb is needed again afterwards.
  cv::Mat same = rgb.clone();
  ASSERT_EQ(0, ulv::ConvertImageFormat(same, ulv::RGB24, ulv::YUV444, same, false, 0, 0).code);
  EXPECT_TRUE(ulv_test::SameBytes(expected, same));

  // The destination a header one row down on the source's buffer.
  cv::Mat buffer(9, 40, CV_8UC3);
  rgb.copyTo(buffer.rowRange(0, 8));
  // Row 0 of dst is row 1 of src. Written directly, the first output row would destroy the second
  // input row before it is read.
  const cv::Mat src = buffer.rowRange(0, 8);
  cv::Mat dst = buffer.rowRange(1, 9);
  ASSERT_EQ(0, ulv::ConvertImageFormat(src, ulv::RGB24, ulv::YUV444, dst, false, 0, 0).code);
  EXPECT_TRUE(ulv_test::SameBytes(expected, dst));

  // A shifted destination for YUV 4:2:0 back to RGB.
  cv::Mat i420;
  ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(rgb, i420, ulv::RGB24, ulv::YUV420, 0, 0).code);
  cv::Mat back;
  ASSERT_EQ(0, ulv::ConvertYUV420toRGB(i420, back, ulv::YUV420, ulv::RGB24, 0, 0).code);
  // 40 * 8 * 3 + 64 = 1024 bytes. The source takes bytes 32 to 511 and the output bytes 0 to 959,
  // so the output covers the whole source, and writing its first row would already hit the luma.
  cv::Mat big(1, 40 * 8 * 3 + 64, CV_8UC1);
  cv::Mat yuv_in(12, 40, CV_8UC1, big.data + 32);
  i420.copyTo(yuv_in);
  cv::Mat rgb_out(8, 40, CV_8UC3, big.data);
  ASSERT_EQ(0, ulv::ConvertImageFormat(yuv_in, ulv::YUV420, ulv::RGB24, rgb_out, false, 0, 0).code);
  EXPECT_TRUE(ulv_test::SameBytes(back, rgb_out));
}

// A packed destination that is a view of a wider image, of the output's size
// and type, is written where it stands: the wider image holds the result.
TEST(ConvertImageFormatTest, PackedDestinationViewIsWrittenInPlace) {
  struct Case {
    int from, to;
    // rows is the height of the source. The YUV420 case has 6, which gives a picture of 4 rows.
    int rows, src_type, dst_type;
  };
  const Case cases[] = {
      {ulv::YUV444, ulv::RGBA32, 4, CV_8UC3, CV_8UC4},
      {ulv::YUV444, ulv::BGR24, 4, CV_8UC3, CV_8UC3},
      {ulv::RGB24, ulv::YUV444, 4, CV_8UC3, CV_8UC3},
      {ulv::BGRA32, ulv::GRAY, 4, CV_8UC4, CV_8UC1},
      {ulv::YUV420, ulv::RGB24, 6, CV_8UC1, CV_8UC3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const cv::Mat src = ulv_test::MakeImage(c.rows, 20, c.src_type, Pattern::kRandom, 9);
    cv::Mat expected;
    // The last arguments 0, 1 are used here and in the call under test, so BGRA to grey goes
    // through ConvertRGBtoGRAY and not through OpenCV.
    ASSERT_EQ(0, ulv::ConvertImageFormat(src, c.from, c.to, expected, false, 0, 1).code);
    // 28 columns are 3 to the left of the view, the 20 of the result and 5 to the right. The value
    // 7 marks both margins so that a write outside the view shows.
    cv::Mat wide(expected.rows, 28, c.dst_type, cv::Scalar::all(7));
    cv::Mat dst = wide.colRange(3, 23);
    const uchar* view = dst.data;
    ASSERT_EQ(0, ulv::ConvertImageFormat(src, c.from, c.to, dst, false, 0, 1).code);
    // An unchanged address means that the output was not moved to a new buffer, which would leave
    // the wider image without the result.
    EXPECT_EQ(view, dst.data);
    EXPECT_TRUE(ulv_test::SameBytes(expected, wide.colRange(3, 23)));
    // countNonZero takes a single channel only, so reshape(1) turns the channels into columns
    // first.
    EXPECT_EQ(0, cv::countNonZero(wide.colRange(0, 3).reshape(1) != 7));
    EXPECT_EQ(0, cv::countNonZero(wide.colRange(23, 28).reshape(1) != 7));
  }
}

// A YUV 4:2:0 destination places its chroma planes by the row step: in a
// view of a wider image they would run past the view, so a new buffer is
// made and the wider image is left alone.
TEST(ConvertImageFormatTest, NonContinuousDestinationIsReplaced) {
  const cv::Mat rgb = ulv_test::MakeImage(4, 8, CV_8UC3, Pattern::kRandom, 8);
  cv::Mat expected;
  ASSERT_EQ(0, ulv::ConvertRGBtoYUV420(rgb, expected, ulv::RGB24, ulv::YUV420, 0, 0).code);
  // An RGB image of 4 x 8 gives a 4:2:0 image of 6 x 8. The view of wide has just that size and
  // type, so Mat::create alone would keep it; the entry has to notice that its rows are not
  // continuous.
  cv::Mat wide(6, 20, CV_8UC1, cv::Scalar(1));
  cv::Mat dst = wide.colRange(0, 8);
  ASSERT_EQ(0, ulv::ConvertImageFormat(rgb, ulv::RGB24, ulv::YUV420, dst, false, 0, 0).code);
  EXPECT_TRUE(dst.isContinuous());
  EXPECT_TRUE(ulv_test::SameBytes(expected, dst));
  EXPECT_EQ(0, cv::countNonZero(wide != 1));  // the old region is not written
}

}  // namespace

/*
 * Pins down the colour-format code in two ways. A parameterised table checks which code each
 * FFmpeg pixel format and range gives, and a second table checks which codes each class function
 * accepts. The expected values are written out by hand, so a changed enum value or a code moved to
 * another class shows up as a failure.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <string>
#include <vector>

#include "Base/ColorFormat.h"

namespace olmrender {
namespace {

// One row of the conversion table: the two inputs and the code they must give.
struct MakeCase {
  AVPixelFormat pixelFormat;
  AVColorRange range;
  ColorFormat expected;
};

// Holds no state; it only gives googletest a suite to run once for each MakeCase.
class MakeColorFormatTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeColorFormatTest, MapsFormatAndRange) {
  const MakeCase& c = GetParam();
  EXPECT_EQ(MakeColorFormat(c.pixelFormat, c.range), c.expected);
}

// Each row runs as a test of its own, so one wrong mapping does not hide the others. A pixel
// format that gains a code needs a row here for each range, since the range can change the result.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeColorFormatTest,
    ::testing::Values(
        // Full range comes from the range value 2 or from the "j" formats.
        MakeCase{AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, YUV420P},
        MakeCase{AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, YUV420P},
        MakeCase{AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, YUV420P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, YUV420P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, YUV420P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, NV12},
        MakeCase{AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, NV12_FULL_RANGE},
        MakeCase{AV_PIX_FMT_P010LE, AVCOL_RANGE_UNSPECIFIED, P010},
        MakeCase{AV_PIX_FMT_P010LE, AVCOL_RANGE_JPEG, P010_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, YUV420P10},
        MakeCase{AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_JPEG, YUV420P10_FULL_RANGE},
        // 8-bit 4:2:2 and 4:4:4 have codes only in full range.
        MakeCase{AV_PIX_FMT_YUV422P, AVCOL_RANGE_JPEG, YUV422P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, YUV422P},
        MakeCase{AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_MPEG, YUV422P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG, YUV444P_FULL_RANGE},
        MakeCase{AV_PIX_FMT_YUV444P, AVCOL_RANGE_UNSPECIFIED, YUV444P},
        MakeCase{AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_UNSPECIFIED, YUV444P_FULL_RANGE},
        // 10-bit 4:2:2 and 4:4:4 have one code for either range.
        MakeCase{AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, YUV422P10},
        MakeCase{AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_JPEG, YUV422P10},
        MakeCase{AV_PIX_FMT_YUV444P10LE, AVCOL_RANGE_JPEG, YUV444P10},
        MakeCase{AV_PIX_FMT_RGB24, AVCOL_RANGE_JPEG, RGB24},
        MakeCase{AV_PIX_FMT_RGBA, AVCOL_RANGE_UNSPECIFIED, RGBA32},
        MakeCase{AV_PIX_FMT_RGB48LE, AVCOL_RANGE_MPEG, RGB48},
        MakeCase{AV_PIX_FMT_RGBA64LE, AVCOL_RANGE_MPEG, RGBA64},
        // Formats outside the table: big-endian twins, other layouts, none.
        MakeCase{AV_PIX_FMT_RGB48BE, AVCOL_RANGE_MPEG, UNDEFINED_FORMAT},
        MakeCase{AV_PIX_FMT_P010BE, AVCOL_RANGE_MPEG, UNDEFINED_FORMAT},
        MakeCase{AV_PIX_FMT_BGRA, AVCOL_RANGE_MPEG, UNDEFINED_FORMAT},
        MakeCase{AV_PIX_FMT_CUDA, AVCOL_RANGE_MPEG, UNDEFINED_FORMAT},
        MakeCase{AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG, UNDEFINED_FORMAT}));

// The names are FFmpeg's own, where video range is "tv" and full range is "pc". The last case uses
// a range number that FFmpeg does not define, to show that each half falls back to "null".
TEST(DescribePixelFormatTest, NamesFormatAndRangeOrNull) {
  EXPECT_EQ(DescribePixelFormat(AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG), "pixel format: yuv422p, color range: tv");
  EXPECT_EQ(DescribePixelFormat(AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG), "pixel format: yuv444p, color range: pc");
  EXPECT_EQ(DescribePixelFormat(AV_PIX_FMT_NONE, 99), "pixel format: null, color range: null");
}

// Each class as the codes 0-23 fall in it, written out.
struct ClassCase {
  const char* name;
  // A plain function pointer, so that one loop can run every class function against its list.
  bool (*test)(unsigned);
  std::vector<unsigned> members;
};

TEST(ColorFormatClassTest, EachClassHoldsExactlyItsCodes) {
  // The first four classes split the codes 0 to 21 between them, each code in exactly one; the
  // other three cut across that split. P010, code 4, is both semi-planar and 16-bit. A new code
  // belongs in one of the first four and in whichever of the others apply.
  const ClassCase classes[] = {
      {"rgb", IsRgbColorFormat, {12, 13, 14, 15, 18, 19}},
      {"external", IsExternalImageColorFormat, {20, 21}},
      {"semi-planar", IsSemiPlanarColorFormat, {0, 1, 4, 5}},
      {"planar", IsPlanarColorFormat, {2, 3, 6, 7, 8, 9, 10, 11, 16, 17}},
      {"full range", IsFullRangeColorFormat, {1, 3, 5, 7, 8, 10, 21}},
      {"16-bit", Is16BitColorFormat, {4, 5, 6, 7, 9, 11, 14, 15}},
      {"alpha", HasAlphaColorFormat, {13, 15}},
  };
  for (const ClassCase& c : classes) {
    // Runs well past the last member, 21, so UNDEFINED_FORMAT (22) and unassigned codes must be
    // refused by each class. Codes from 32 up would also expose a 32-bit mask test without a range
    // check, where a shift by 36 can act like a shift by 4.
    for (unsigned code = 0; code < 40; ++code) {
      const bool member = std::find(c.members.begin(), c.members.end(), code) != c.members.end();
      // Comparing with the membership flag catches both a missing member and a code wrongly
      // accepted; the message names the class and the code, as the loops share this one line.
      EXPECT_EQ(c.test(code), member) << c.name << " code " << code;
    }
  }
  // The largest unsigned value, which is what -1 becomes when passed as a code, must not wrap
  // round into the class.
  EXPECT_FALSE(IsRgbColorFormat(0xFFFFFFFFu));
}

}  // namespace
}  // namespace olmrender

/*
 * Exercises the underscore-separated lens texts in both directions, along with the helpers they go
 * with: string splitting, offset angles, lens tables and the legacy parameter conversion. Parsing
 * turns a text into a list of lens records, and formatting picks the text format from the records
 * themselves, so a text written with the writer's digits must survive the trip unchanged. The
 * tests also pin the return codes and what is left in the outputs after a failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "lens/lens_polynomial.h"
#include "lens/offset_angles.h"

namespace cvn {
namespace {

// Texts written by hand in each format, with the digits the writers print.
const char* const kV3OneLens =
    "1_1.123457_1234.567_1233.890_2000.125_1500.750_0.500_-1.250_2.750_0.001000_-0.002000_0.003000_"
    "-0.01234567_0.00123457_-0.00012346_0.00001235_-0.00000123_4000_3000_58_196864";
// The last number packs two values: 197888 = 3·65536 + 5·256, format 3 with lens version 5. Both
// lenses state the size of the shared 3840×1920 picture, and the second centre, 2879.5, is
// measured across that whole picture.
const char* const kV3TwoLenses =
    "2_0.951000_880.250_881.500_958.125_962.875_0.250_-0.500_0.750_0.000000_0.000000_0.000000_"
    "-0.03100000_0.00400000_-0.00050000_0.00010000_-0.00020000_3840_1920_62_"
    "0.949000_879.750_880.125_2879.500_961.250_-0.750_0.125_179.250_0.010000_0.020000_-0.030000_"
    "-0.03200000_0.00410000_-0.00051000_0.00011000_-0.00021000_3840_1920_62_197888";
// The four numbers before the size are curve coefficients, the first of them 1. The closing 131328
// = 2·65536 + 256 marks format 2 with lens version 1.
const char* const kV2OneLens =
    "1_1500.250_2001.500_1499.750_0.125_-0.250_0.375_0.000000_0.000000_0.000000_1.00000000_"
    "-0.01500000_-0.02500000_0.00450000_4000_3000_58_131328";
// This format has no curve coefficients, and one size and one closing number serve both lenses:
// 297 = 256 + 41 stands for lens version 1 and lens type 41.
const char* const kV1TwoLenses =
    "2_960.000_960.000_960.000_0.500_-0.250_0.125_958.000_2880.500_961.000_0.250_0.750_179.500_3840_1920_297";
const char* const kV1OneLens = "1_1500.000_2000.500_1500.250_1.500_-2.500_3.500_4000_3000_314";
// With three lenses, each has twelve fields, including its own size, type and translation. The
// closing 7 is the lens version alone, without a type.
const char* const kV1ThreeLenses =
    "3_800.000_960.000_961.000_0.500_0.250_-0.125_1920_1920_17_1.000_2.000_3.000_"
    "801.000_959.000_962.000_-60.000_0.500_0.250_1920_1920_17_0.000_0.000_0.000_"
    "799.500_960.500_960.000_60.000_-0.500_1.000_1920_1920_17_-1.000_-2.000_-3.000_7";

TEST(LensOffsetTextTest, EveryFormatParsesAndFormatsBackByteForByte) {
  for (const char* text : {kV3OneLens, kV3TwoLenses, kV2OneLens, kV1TwoLenses, kV1OneLens, kV1ThreeLenses}) {
    LensCalibList list;
    ASSERT_EQ(ParseLensCalibs(text, list), 0) << text;
    // The old content must be replaced, not appended to, or the comparison below would fail.
    std::string out = "stale";
    ASSERT_EQ(FormatLensCalibs(list, out), 0) << text;
    EXPECT_EQ(out, text);
  }
}

TEST(LensOffsetTextTest, FieldsLandInTheirRecords) {
  LensCalibList v3;
  ASSERT_EQ(ParseLensCalibs(kV3TwoLenses, v3), 0);
  ASSERT_EQ(v3.Count(), 2);
  EXPECT_EQ(v3[0].modelType, 3);
  EXPECT_EQ(v3[1].width, 1920);
  // The parser splits the shared picture into one image per lens: the width 3840 becomes 1920, and
  // the second centre moves left by that amount, to 959.5.
  EXPECT_DOUBLE_EQ(v3[1].cx, 2879.5 - 1920);
  EXPECT_DOUBLE_EQ(v3[1].xi, 0.949);
  EXPECT_EQ(v3[1].distortion.size(), 5u);
  EXPECT_DOUBLE_EQ(v3[1].distortion[4], -0.00021);
  EXPECT_EQ(v3[0].lensVersion, 5);
  EXPECT_EQ(v3[0].mirror, 1);  // lens version 5 mirrors lens 0 of two
  EXPECT_EQ(v3[1].mirror, 0);

  LensCalibList v1;
  // The text names neither a focal length nor a curve, so the parser has to supply both; the
  // checks below show fx = fy and a curve that starts with 1.
  ASSERT_EQ(ParseLensCalibs("2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297", v1), 0);
  for (const LensCalib& lens : v1) {
    EXPECT_EQ(lens.lensType, 41);
    EXPECT_EQ(lens.lensVersion, 1);
    EXPECT_EQ(lens.width, 1920);
    EXPECT_EQ(lens.height, 1920);
    EXPECT_EQ(lens.modelType, 0);
    EXPECT_NEAR(lens.fx, 578.45, 0.01);
    EXPECT_EQ(lens.fy, lens.fx);
    EXPECT_DOUBLE_EQ(lens.distortion[0], 1);
  }
  EXPECT_DOUBLE_EQ(v1[1].cx, 960);
  // Version 0 means the records still fit the short format, because the curve is the one the
  // parser itself filled in.
  EXPECT_EQ(v1.RequiredOffsetVersion(), 0);
  // Angles (0, 0, 0) are the quarter turn about y.
  EXPECT_TRUE(v1[0].rotation.isApprox(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()).toRotationMatrix()));

  LensCalibList three;
  ASSERT_EQ(ParseLensCalibs(kV1ThreeLenses, three), 0);
  EXPECT_EQ(three[0].translation, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(three[2].lensVersion, 7);
  // The same three-lens layout without translations has nine fields per lens, 3·9 + 2 = 29 in all
  // against 38. The translation then stays zero, and the fractional width 1920.7 is cut to 1920.
  LensCalibList nine;
  ASSERT_EQ(ParseLensCalibs("3_800_960_961_0_0_0_1920.7_1920_17_801_959_962_0_0_0_1920_1920_17_799_960_960_0_0_0_"
                            "1920_1920_17_7",
                            nine),
            0);
  EXPECT_EQ(nine[0].width, 1920);
  EXPECT_EQ(nine[0].translation, Eigen::Vector3d::Zero());
}

TEST(LensOffsetTextTest, TheRecordsChooseTheFormat) {
  LensCalibList list;
  ASSERT_EQ(ParseLensCalibs("2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297", list), 0);
  std::string out;
  ASSERT_EQ(FormatLensCalibs(list, out), 0);
  EXPECT_EQ(out.substr(0, 18), "2_960.000_960.000_");
  // Writing undoes the split: the second centre, 960 in its own image, goes back to 960 + 1920 =
  // 2880.
  EXPECT_NE(out.find("_2880.000_960.000_"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 14), "_3840_1920_297");

  // A change of one millionth in one coefficient is enough to leave the short format, which could
  // not carry it. Format 2 prints coefficients with eight decimals, so reading back agrees within
  // 1e-8.
  list[1].distortion[1] += 1e-6;
  EXPECT_EQ(list.RequiredOffsetVersion(), 2);
  ASSERT_EQ(FormatLensCalibs(list, out), 0);
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "131328");
  LensCalibList back;
  ASSERT_EQ(ParseLensCalibs(out, back), 0);
  EXPECT_NEAR(back[1].distortion[1], list[1].distortion[1], 1e-8);

  // Lens 0 now uses model 2 while lens 1 keeps model 0. The writer refuses such a list, as it does
  // an empty one, and leaves the output string untouched.
  list[0].modelType = 2;
  out = "kept";
  EXPECT_EQ(FormatLensCalibs(list, out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(FormatLensCalibs(LensCalibList(), out), -1);
  EXPECT_EQ(out, "kept");
}

TEST(LensOffsetTextTest, MalformedTextsAreRefused) {
  struct Case {
    const char* text;
    int result;
    // Shows how far parsing got. A bad lens count or closing number fails with no records, while a
    // bad value inside a lens fails after the list has been sized, so the records remain.
    int64_t lensesLeft;
  };
  const Case cases[] = {
      {"", -1, 0},
      {"0_1_2_3_196608", 1, 0},
      {"2_960_960_960_0_0_0_960_2880_960_0_0_3840_1920_297", 3, 2},  // one field short
      {"1_1_2_3_65536", -1, 0},                                      // format 1
      {"1_1_2_3_-196608", -1, 0},
      // One field too many for a format-3 lens.
      {"1_1_1_1_1_1_0_0_0_0_0_0_0_0_0_0_0_4000_3000_58_0_196864", -1, 1},
      // Not numbers, not finite, out of range.
      {"1_nan_1234.5_1233.9_2000_1500_0_0_0_0_0_0_0_0_0_0_0_4000_3000_58_196864", -1, 1},
      {"1_1.1_1e999_1233.9_2000_1500_0_0_0_0_0_0_0_0_0_0_0_4000_3000_58_196864", -1, 1},
      {"1_1.1_1234.5_1233.9_2000_1500_0_0_0_0_0_0_0_0_0_0_0_99999999999_3000_58_196864", -1, 1},
      {"1_1.1_1234.5_1233.9_2000_1500_0_0_0_0_0_0_0_0_0_0_0_4000_3000_58_9999999999999", -1, 0},
      {"3_800_960_961_0_0_0_1e300_1920_17_801_959_962_0_0_0_1920_1920_17_799_960_960_0_0_0_1920_1920_17_7", -1, 3},
      {"2_inf_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297", -1, 2},
      // A lens count no text of this size can hold is refused unallocated.
      {"2000000000_1_2_3_196608", -1, 0},
      {"-5_1_2_3_196608", -1, 0},
  };
  // Each case starts from a fresh list, so the count left over comes from this text alone.
  for (const Case& c : cases) {
    LensCalibList list;
    EXPECT_EQ(ParseLensCalibs(c.text, list), c.result) << c.text;
    EXPECT_EQ(list.Count(), c.lensesLeft) << c.text;
  }
  // A wrong number of fields returns 3 but leaves two records that were never filled. Callers must
  // therefore go by the return code, not by the list being non-empty.
  LensCalibList list;
  ASSERT_EQ(ParseLensCalibs("2_960_960_960_0_0_0_960_2880_960_0_0_3840_1920_297", list), 3);
  EXPECT_EQ(list[0].lensType, -1);  // default records
  EXPECT_EQ(list[0].lensVersion, 11);
}

TEST(LensOffsetTextTest, OffsetAnglesRoundTrip) {
  const auto deg = [](double a) { return a * M_PI / 180; };
  // The second angle is counted from a quarter turn about y, so a plain 90° turn about y reads as
  // (0, 0, 0).
  EXPECT_TRUE(RotationToOffsetAngles(Eigen::Quaterniond(Eigen::AngleAxisd(deg(90), Eigen::Vector3d::UnitY())),
                                     Eigen::Quaterniond::Identity())
                  .isZero(1e-12));
  // The angles come out in the order z, y − 90°, x: turns of 110° about y, 10° about z and 30°
  // about x give (10, 20, 30). The multiplication order matters; the x turn acts on a vector first
  // and the y turn last.
  const Eigen::Quaterniond q = Eigen::AngleAxisd(deg(110), Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(deg(10), Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(deg(30), Eigen::Vector3d::UnitX());
  EXPECT_TRUE(RotationToOffsetAngles(q, Eigen::Quaterniond::Identity()).isApprox(Eigen::Vector3d(10, 20, 30), 1e-12));
  const Eigen::Matrix3d r = OffsetAnglesToRotation(-33, 45, 120);
  EXPECT_TRUE(RotationToOffsetAngles(Eigen::Quaterniond(r), Eigen::Quaterniond::Identity())
                  .isApprox(Eigen::Vector3d(-33, 45, 120), 1e-12));
}

TEST(LensOffsetTextTest, SplitsLikeTheOffsetReaderExpects) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> pieces;
  };
  // Empty pieces at the start and in the middle are kept, so a missing field does not shift the
  // ones after it, but a delimiter at the very end adds no piece. The delimiter string is a set of
  // single characters, and an empty set leaves the text whole.
  const Case cases[] = {
      {"a__b", "_", {"a", "", "b"}},
      {"_a", "_", {"", "a"}},
      {"a_", "_", {"a"}},
      {"a_b", "", {"a_b"}},
      {"a_b-c", "-_", {"a", "b", "c"}},
      {"", "_", {}},
  };
  for (const Case& c : cases) {
    // Pieces are added after whatever the vector already holds, so a caller that reuses one has to
    // clear it first.
    std::vector<std::string> out = {"kept"};
    SplitString(c.text, c.delimiters, out);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
  EXPECT_EQ(FindFirstOf("abc", "", 0), -1);
  EXPECT_EQ(FindFirstOf("abc", "c", 3), -1);
  // The result counts from the start of the text, not from the search position: 5, not 2.
  EXPECT_EQ(FindFirstOf("abcabc", "c", 3), 5);
}

TEST(LensOffsetTextTest, LensTables) {
  EXPECT_EQ(GetFovByLensType(5), 190);
  EXPECT_EQ(GetFovByLensType(104), 190);
  // The packed number 297 = 256 + 41 can be looked up directly and gives the entry of type 41.
  EXPECT_EQ(GetFovByLensType(297), GetFovByLensType(41));
  EXPECT_EQ(GetFovByLensType(41), 200);
  EXPECT_EQ(GetFovByLensType(10), 200.3);
  EXPECT_EQ(GetFovByLensType(37), 133.774);
  EXPECT_EQ(GetDefaultLensPolynomial(297), GetDefaultLensPolynomial(41));
  EXPECT_EQ(GetDefaultLensPolynomial(0), (std::array<double, 5>{0, 1, 0, 0, 0}));

  LensCalib lens;
  lens.distortion = {1, -0.0154, -0.0321, 0.0046};
  lens.fx = lens.fy = 577.5;
  lens.lensType = 41;
  LegacyLensParams circle;
  // The curve and focal length must survive the trip through the legacy form. On the way back fy
  // is set equal to fx, so a lens with two different focal lengths would not be restored.
  LensCalib::ToLegacyParams(lens, circle);
  LensCalib back;
  LegacyLensParams::ToLensCalib(circle, back);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(back.distortion[i], lens.distortion[i], 1e-12);
  EXPECT_NEAR(back.fx, lens.fx, 1e-9);
  EXPECT_EQ(back.fy, back.fx);

  LensCalibList list;
  list.Resize(2);
  list[0].lensType = 7;
  // Resizing to the current count keeps the records, but a different count resets them all, even
  // those that would still fit: lens type 7 falls back to −1. The list must have its final size
  // before it is filled. A negative count empties it.
  list.Resize(2);
  EXPECT_EQ(list[0].lensType, 7);
  list.Resize(3);
  EXPECT_EQ(list[0].lensType, -1);
  list.Resize(-1);
  EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace cvn

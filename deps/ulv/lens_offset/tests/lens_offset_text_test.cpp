/*
 * Checks the text form of lens offsets: which texts Validate accepts, what Parse stores, and what
 * Format writes back. A text is a list of fields joined by "_", starting with the lens count,
 * followed by the fields of each lens and a closing number. The tests also cover refusal, where
 * record and output must stay as they were, and the operations on a parsed record: selecting and
 * splitting lenses, scaling to another image size, and reading values by lens index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lens_offset/lens_offset.h"
#include "offset_texts.h"

namespace cvn {
namespace {

using testing::kLegacy2;
using testing::kLegacy2Formatted;

// Makes a text of count + 2 fields for layout checks: Join(2, "1", "5", 3) gives "3_1_1_5". The
// count therefore has to be lenses times fields per lens, as in 27 = 3 x 9 or 36 = 3 x 12.
std::string Join(int count, const std::string& field, const std::string& last, int lenses) {
  std::string s = std::to_string(lenses);
  for (int i = 0; i < count; ++i) s += "_" + field;
  return s + "_" + last;
}

// The text with field `index` replaced.
std::string WithField(const std::string& text, size_t index, const std::string& value) {
  // Begins with one empty field, so characters before the first "_" have a place to go. Field 0 is
  // the lens count.
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == '_') fields.emplace_back();
    else fields.back() += c;
  }
  // at() throws for an index past the end, so a mistyped index fails the test instead of leaving
  // the text unchanged.
  fields.at(index) = value;
  std::string out = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) out += "_" + fields[i];
  return out;
}

// Validate answers 0 for an accepted text and -1 for a refused one.
TEST(LensOffsetTextTest, Validate) {
  const std::string legacy = kLegacy2;
  struct Case {
    std::string text;
    int expected;
  };
  // The indexes given to WithField follow from the fields per lens. Two lenses in 32 fields take
  // 16 each, so fields 14 and 30 are the same entry of the first and second lens; in 38 fields
  // they take 19 each, which pairs 17 with 36. The third lens starts at field 19 with nine fields
  // per lens and at 25 with twelve. A value such as 4e4 is refused in an integer field because
  // atoi stops at the e and reads 4. A radius of 1e-50 is above 0 as written but becomes 0 as a
  // float.
  const Case cases[] = {
      {legacy, 0},
      {legacy + "_", -1},
      {"2_1480 _1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_+1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_1E3_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_1.4.8_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2.0_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"0_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"9_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"", -1},
      // One lens: exactly ten fields.
      {"1_1480_1520_1520_0_0_0_3040_3040_41", 0},
      {"1_1480_1520_1520_0_0_0_3040_3040_0_41", -1},
      // Closing fields of versions 1 and 4.
      {Join(14, "1", "65536", 2), -1},
      {Join(14, "1", "262144", 2), -1},
      {Join(32, "1", "134144", 2), 0},
      {Join(38, "1", "199680", 2), 0},
      {Join(36, "1", "5", 3), 0},
      {Join(27, "1", "5", 3), 0},
      {Join(28, "1", "5", 3), -1},
      {Join(72, "1", "5", 8), 0},
      // Nine lenses in a layout that would fit them.
      {Join(81, "1", "5", 9), -1},
      // Numbers out of range: an integer past 32 bits, a float past its range.
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_99999999999_3040_3113", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1e39_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1e38_4560_1520_0_0_0_6080_3040_3113", 0},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_99999999999999999999",
       -1},
      {Join(32, "1", "-134144", 2), -1},
      // Fields read as integers must mean what atoi reads; floats may be large.
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_3e38_3040_3113", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113e2", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080.000_3040.5_3113", 0},
      {"2_1480_1520_1520_0.000_0.000_180.000_7e10_4560_1520_0_0_0_6080_3040_3113", 0},
      {"2_1480_1520_1520_0.000_0.000_180.000_70000001024.000_4560_1520_0_0_0_6080_3040_3113", 0},
      // Image sizes within 1..65536, in every layout.
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_65536_1_3113", 0},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_0_3113", -1},
      {WithField(Join(32, "1", "134144", 2), 30, "0"), -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_65537_3040_3113", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_-1_3113", -1},
      {"1_1480_1520_1520_0_0_0_3040_1073741824_41", -1},
      {Join(27, "1", "5", 3), 0},
      {"3_1_2_3_4_5_6_-7_8_9_1_2_3_4_5_6_7_8_9_1_2_3_4_5_6_7_8_9_7", -1},
      {"3_1_2_3_4_5_6_7_8_9_1_2_3_4_5_6_7_8_9_1_2_3_4_5_6_7_99999_9_7", -1},
      {WithField(Join(32, "1", "134144", 2), 14, "65536"), 0},
      {WithField(Join(32, "1", "134144", 2), 30, "65537"), -1},
      {WithField(Join(38, "1", "199680", 2), 36, "-2"), -1},
      {WithField(Join(38, "1", "199680", 2), 17, "4e4"), -1},
      {WithField(Join(38, "1", "199680", 2), 19, "1e2"), -1},
      // Every lens has an image circle (version 3: focal lengths) above 0.
      {"1_0_1520_1520_0_0_0_3040_3040_41", -1},
      {"2_0.000_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_1480_1520_1520_0.000_0.000_180.000_-1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_1e-50_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      // Written with three decimals, 0.0004 would come back as 0.
      {"2_0.0004_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", -1},
      {"2_0.001_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113", 0},
      {WithField(Join(27, "1", "5", 3), 19, "0"), -1},
      {WithField(Join(36, "1", "5", 3), 25, "0.000"), -1},
      {WithField(Join(32, "1", "134144", 2), 17, "0"), -1},
      {WithField(Join(38, "1", "199680", 2), 2, "0"), -1},
      {WithField(Join(38, "1", "199680", 2), 22, "-5"), -1},
      {WithField(Join(38, "1", "199680", 2), 1, "0"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LensOffset::Validate(c.text), c.expected) << c.text;
}

TEST(LensOffsetTextTest, ParsesAndFormatsLegacyTwoLens) {
  LensOffset o;
  o.Parse(kLegacy2);
  EXPECT_EQ(o.lensCount, 2);
  EXPECT_EQ(o.lensVersion, 12u);
  EXPECT_EQ(o.offsetVersion, 0u);
  EXPECT_EQ(o.lensTypes, (std::vector<int>{41, 41}));
  // Both lenses carry the size of the whole frame, not of their own half.
  EXPECT_EQ(o.widths, (std::vector<int>{6080, 6080}));
  EXPECT_EQ(o.heights, (std::vector<int>{3040, 3040}));
  EXPECT_EQ(o.radii, (std::vector<float>{1480, 1480}));
  // Centres are frame positions too: 4560 is 1520 into the right half, which starts at 3040.
  EXPECT_EQ(o.centerXs, (std::vector<float>{1520, 4560}));
  EXPECT_EQ(o.rotX, (std::vector<float>{180, 0}));
  EXPECT_EQ(o.scales, (std::vector<float>{1, 1}));
  EXPECT_TRUE(o.translations.empty());
  std::string out;
  EXPECT_EQ(o.Format(out), 1);
  EXPECT_EQ(out, kLegacy2Formatted);
  // Format also stores what it wrote in the record.
  EXPECT_EQ(o.text, kLegacy2Formatted);
}

TEST(LensOffsetTextTest, InvalidTextLeavesRecordUntouched) {
  LensOffset o;
  o.Parse(std::string(kLegacy2) + "_");
  EXPECT_EQ(o.lensCount, 0);
  EXPECT_TRUE(o.lensTypes.empty());
  EXPECT_TRUE(o.text.empty());
  // A bad text has to leave the record alone through this entry point as well.
  o.ParseFields("9_9");
  EXPECT_EQ(o.lensCount, 0);
}

TEST(LensOffsetTextTest, VersionTwoPolynomial) {
  LensOffset o;
  o.Parse(LensOffset::DefaultOffset(41, 2));
  ASSERT_EQ(o.lensCount, 2);
  EXPECT_EQ(o.lensVersion, 12u);
  ASSERT_EQ(o.distortionPolys.size(), 2u);
  // Coefficients for an angle in degrees, lowest power first. Multiplied by 57.2958 degrees per
  // radian, the square term -0.00277256 becomes about -0.158856, the radian coefficient
  // GetDistortion returns for the same default.
  const std::vector<double> expected = {0, 1, -0.0027725628545419902, 8.467464430212448e-05,
                                        -6.073118388737848e-07};
  for (size_t k = 0; k < 5; ++k) {
    // The tolerance is relative because the terms run from 1 down to 6e-7, where a fixed one would
    // accept almost anything. For the leading 0 it is 0, so that term must match exactly.
    EXPECT_NEAR(o.distortionPolys[0][k], expected[k], std::fabs(expected[k]) * 1e-6) << k;
  }
}

TEST(LensOffsetTextTest, VersionThreeDerivesRadii) {
  LensOffset o;
  o.Parse(LensOffset::DefaultOffset(41, 3));
  ASSERT_EQ(o.radii.size(), 2u);
  // The text gives focal lengths, so the radii are computed, and the two lenses come out
  // different.
  EXPECT_NEAR(o.radii[0], 1476.917, 0.01);
  EXPECT_NEAR(o.radii[1], 1479.294, 0.01);
  EXPECT_EQ(o.lensVersion, 12u);
}

// Every layout's default and generated texts survive Parse then Format.
TEST(LensOffsetTextTest, DefaultsAndGeneratedLayoutsRoundTrip) {
  std::vector<std::string> texts = {LensOffset::DefaultOffset(41, 2),
                                    LensOffset::DefaultOffset(41, 3), kLegacy2Formatted,
                                    "1_1480.000_1520.000_1520.000_0.000_0.000_0.000_3040_3040_3113"};
  // Three to eight lenses in the nine- and twelve-per-lens layouts.
  for (int n = 3; n <= 8; ++n) {
    std::string nine = std::to_string(n), twelve = nine;
    for (int i = 0; i < n; ++i) {
      // Numbers carry exactly three decimals, since the comparison below is character by
      // character. For i = 1 the piece is "_1001.500_1520.250_1520.000_-60.000_0.000_180.000"; for
      // i = 0 the integer product prints as 0, without a minus sign.
      const std::string six = "_" + std::to_string(1000 + i) + ".500_1520.250_1520.000_" +
                              std::to_string(-60 * i) + ".000_0.000_180.000";
      // Radius and lens type differ from lens to lens, so lenses swapped on the way through would
      // show.
      nine += six + "_3040_3040_" + std::to_string(30 + i);
      twelve += six + "_3040_3040_" + std::to_string(300 + i) + "_0.100_-0.200_0.300";
    }
    texts.push_back(nine + "_7");
    texts.push_back(twelve + "_7");
  }
  for (const std::string& t : texts) {
    ASSERT_EQ(LensOffset::Validate(t), 0) << t;
    LensOffset o;
    o.Parse(t);
    std::string out;
    EXPECT_EQ(o.Format(out), 1) << t;
    EXPECT_EQ(out, t);
    // A second parse checks that version and types survive, not just the characters.
    LensOffset again;
    again.Parse(out);
    EXPECT_EQ(again.lensVersion, o.lensVersion) << t;
    EXPECT_EQ(again.lensTypes, o.lensTypes) << t;
  }
}

TEST(LensOffsetTextTest, FormatRefusesInconsistentRecords) {
  LensOffset empty;
  // Shared by all the refusals below and compared again at the end, so a Format that wrote before
  // finding the problem would be noticed.
  std::string out = "kept";
  EXPECT_EQ(empty.Format(out), 0);
  EXPECT_EQ(out, "kept");

  LensOffset shortDistortion;
  shortDistortion.Parse(LensOffset::DefaultOffset(41, 2));
  // Cuts short only the second lens, so checking the first alone would not be enough.
  shortDistortion.distortions[1].resize(2);
  EXPECT_EQ(shortDistortion.Format(out), 0);

  LensOffset mismatched;
  mismatched.Parse(kLegacy2);
  // One image size for a record of two lenses.
  mismatched.SetImageSizes({6080}, {3040});
  EXPECT_EQ(mismatched.Format(out), 0);

  LensOffset huge;
  huge.Parse(kLegacy2);
  // One pixel past the limit, on one side of one lens.
  huge.SetImageSizes({LensOffset::kMaxImageSide + 1, 3040}, {3040, 3040});
  EXPECT_EQ(huge.Format(out), 0);
  EXPECT_EQ(out, "kept");
  // The stored text must also survive a refused Format.
  EXPECT_EQ(huge.text, kLegacy2);
}

TEST(LensOffsetTextTest, FormatSelectedLenses) {
  LensOffset o;
  std::string four = "4";
  // Nine fields per lens, so the four lenses fill 36 between the count and the closing field.
  for (int i = 0; i < 4; ++i) four += "_100.000_200.000_300.000_0.000_0.000_0.000_640_480_7";
  four += "_2";
  o.Parse(four);
  std::string out;
  EXPECT_EQ(o.FormatSelectedLenses(out, {true, false, true, true}), 1);
  LensOffset three;
  three.Parse(out);
  EXPECT_EQ(three.lensCount, 3);
  // Keeping two of these four lenses is refused, while keeping three works.
  EXPECT_EQ(o.FormatSelectedLenses(out, {true, false, false, true}), 0);
}

TEST(LensOffsetTextTest, SplitByLens) {
  LensOffset o;
  o.Parse(kLegacy2);
  const std::vector<LensOffset> parts = o.SplitByLens();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].lensCount, 1);
  // Each part gets its own half of the 6080 wide frame, and the second centre moves with it: 4560
  // - 3040 = 1520.
  EXPECT_EQ(parts[0].widths, std::vector<int>{3040});
  EXPECT_EQ(parts[1].widths, std::vector<int>{3040});
  EXPECT_EQ(parts[0].centerXs, std::vector<float>{1520});
  EXPECT_EQ(parts[1].centerXs, std::vector<float>{1520});
  EXPECT_EQ(parts[1].rotX, std::vector<float>{0});
}

TEST(LensOffsetTextTest, ScaleByImageSize) {
  LensOffset o;
  o.Parse(kLegacy2);
  float cx, cy, r;
  ASSERT_TRUE(o.GetFisheyeCircle(cx, cy, r, 1));
  EXPECT_EQ(cx, 4560);
  // Half of the 6080 x 3040 frame, so 4560 becomes 2280 and the radius 1480 becomes 740.
  o.SetScaleByImageSize({3040, 3040}, {1520, 1520});
  ASSERT_TRUE(o.GetFisheyeCircle(cx, cy, r, 1));
  EXPECT_EQ(cx, 2280);
  EXPECT_EQ(r, 740);
  // A square does not have the frame's 2:1 shape, so the circle reads as 0, although the getter
  // still reports success.
  o.SetScaleByImageSize({3040, 3040}, {3040, 3040});
  ASSERT_TRUE(o.GetFisheyeCircle(cx, cy, r, 0));
  EXPECT_EQ(cx, 0);
  // Products past 32 bits compare exactly.
  o.SetScaleByImageSize({2000000000, 2000000000}, {1000000000, 1000000000});
  EXPECT_GT(o.scales[0], 0.0f);
}

TEST(LensOffsetTextTest, GettersRefuseIndexesOutsideTheLenses) {
  LensOffset o;
  o.Parse(kLegacy2);
  // Marker values, to show that a refused getter does not write to its outputs.
  int type = -7, w = -7, h = -7;
  float x = -7, y = -7, z = -7;
  EXPECT_EQ(o.GetLensType(type, 2), 0);
  EXPECT_EQ(o.GetLensType(type, -1), 0);
  EXPECT_EQ(o.GetImageSize(w, h, 5), 0);
  EXPECT_EQ(o.GetRotation(x, y, z, 2), 0);
  EXPECT_FALSE(o.GetFisheyeCircle(x, y, z, 2));
  EXPECT_EQ(type, -7);
  EXPECT_EQ(x, -7);
  cv::Vec3f t;
  // Index 0 is valid here; the call fails because a legacy text holds no translations.
  EXPECT_EQ(o.GetTranslation(t, 0), 0);
  float cx, cy, fx, fy, xi;
  EXPECT_FALSE(o.GetOmniIntrinsic(cx, cy, fx, fy, xi, 0));
  // Version 1 is not kept: it reads back as 0, in line with Validate refusing the closing field of
  // that version.
  o.SetOffsetVersion(1);
  EXPECT_EQ(o.GetOffsetVersion(), 0);
}

}  // namespace
}  // namespace cvn

/*
 * Drives the offset conversions from text to text and parses the results back to inspect frames,
 * circles, rotations and lens types. Most expected values are derived from the input by hand, and
 * inverse conversions are chained to show that they restore it. A recurring rule is that a
 * conversion which cannot apply hands back its input text unchanged. Functions that return a
 * status have their own rules for the output on failure, and these are checked as well.
 */
#include "lens_offset/offset_convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "convert_test_util.h"
#include "offset_texts.h"

namespace cvn {
namespace {

using testing::kLegacy2;
using testing::Legacy2;
using testing::Parsed;

// The second argument picks the text version; the legacy texts take other paths through the same
// conversions, which is why many tests run on both kinds.
const std::string kV2 = LensOffset::DefaultOffset(41, 2);
const std::string kV3 = LensOffset::DefaultOffset(41, 3);

TEST(ConvertCropTest, SideBySideCrop) {
  const std::string in = Legacy2(3040, 1520, 740, 760, 760, 2280, 760);
  std::string out;
  // The sizes are per lens: source, crop, then output. A centred crop removes (1520 - 1504) / 2 =
  // 8 pixels per edge, so lens 0 moves from 760 to 752. Lens 1 loses those 8 plus the 16 by which
  // the left half shrank, 24 in all. Crop and output are equal, so the radius is not scaled.
  OffsetConvert::ConvertCrop(in, out, 1520, 1520, 1504, 1504, 1504, 1504, 0, 0);
  const LensOffset o = Parsed(out);
  ASSERT_EQ(o.lensCount, 2);
  EXPECT_EQ(o.widths, (std::vector<int>{3008, 3008}));
  EXPECT_EQ(o.heights, (std::vector<int>{1504, 1504}));
  EXPECT_FLOAT_EQ(o.centerXs[0], 752);
  EXPECT_FLOAT_EQ(o.centerXs[1], 2280 - 24);
  EXPECT_FLOAT_EQ(o.centerYs[0], 752);
  EXPECT_FLOAT_EQ(o.centerYs[1], 752);
  EXPECT_FLOAT_EQ(o.radii[0], 740);
}

TEST(ConvertCropTest, InputComesBackWhenTheCropCannotApply) {
  const std::string in = Legacy2(3040, 1520, 740, 760, 760, 2280, 760);
  struct Case {
    const char* what;
    std::string text;
    int a, b, c, d, e, f;
  };
  // The input is a pair of square 1520 x 1520 lens frames, so the 1920 x 1080 row fails on the
  // lens aspect even though its own crop and output agree.
  const Case cases[] = {
      {"aspect of crop and output differ", in, 1520, 1520, 1504, 1504, 1504, 1500},
      {"lens frame of another aspect", in, 1920, 1080, 1920, 1080, 1920, 1080},
      {"zero crop", in, 1520, 1520, 0, 0, 1504, 1504},
      {"zero source", in, 0, 0, 1504, 1504, 1504, 1504},
      {"invalid text", "2_1_2", 1520, 1520, 1504, 1504, 1504, 1504},
      {"empty text", "", 1520, 1520, 1504, 1504, 1504, 1504},
      {"zero lens frame", Legacy2(0, 0, 740, 760, 760, 2280, 760), 1520, 1520, 1504, 1504, 1504,
       1504},
  };
  for (const Case& c : cases) {
    // The placeholder shows that the input really is copied out, not that the output was merely
    // left alone. Both the common and the per-lens form must do this.
    std::string out = "garbage";
    OffsetConvert::ConvertCrop(c.text, out, c.a, c.b, c.c, c.d, c.e, c.f, 0, 0);
    EXPECT_EQ(out, c.text) << c.what;
    out = "garbage";
    OffsetConvert::ConvertCropPerLens(c.text, out, c.a, c.b, c.c, c.d, c.e, c.f, {}, {});
    EXPECT_EQ(out, c.text) << c.what;
  }
  // Products of large sizes compare without overflow: 70000 x 70000 vs 1 x 1.
  std::string out;
  // Comparing aspects by cross products gives 70000 * 70000 = 4,900,000,000 against 1, beyond the
  // range of a 32-bit int.
  OffsetConvert::ConvertCrop(in, out, 1520, 1520, 70000, 1, 1, 70000, 0, 0);
  EXPECT_EQ(out, in);
}

TEST(ConvertCropTest, StackedAndPerLens) {
  // Stacked: lens 1 below lens 0 in a 1520 x 3040 frame.
  const std::string stacked = Legacy2(1520, 3040, 740, 760, 760, 760, 2280);
  std::string out;
  OffsetConvert::ConvertCrop(stacked, out, 1520, 1520, 1504, 1504, 1504, 1504, 0, 0);
  LensOffset o = Parsed(out);
  EXPECT_EQ(o.widths[0], 1504);
  EXPECT_EQ(o.heights[0], 3008);
  // The same 24 as side by side, now along y: 8 from the crop and 16 from the shorter lens frame
  // above.
  EXPECT_FLOAT_EQ(o.centerYs[1], 2280 - 24);

  const std::string in = Legacy2(3040, 1520, 740, 760, 760, 2280, 760);
  // Each lens takes its own x shift after the crop: 752 + 2 = 754 and 2256 - 2 = 2254. The 9s have
  // no lens to apply to, and the empty list must be accepted.
  OffsetConvert::ConvertCropPerLens(in, out, 1520, 1520, 1504, 1504, 1504, 1504,
                                    {2, -2, 9, 9, 9, 9}, {});
  o = Parsed(out);
  EXPECT_FLOAT_EQ(o.centerXs[0], 760 - 8 + 2);
  EXPECT_FLOAT_EQ(o.centerXs[1], 2280 - 24 - 2);

  // Version 3 scales the focal lengths and keeps xi.
  OffsetConvert::ConvertCrop(kV3, out, 3040, 3040, 1520, 1520, 1520, 1520, 0, 0);
  o = Parsed(out);
  const LensOffset before = Parsed(kV3);
  ASSERT_EQ(o.lensCount, 2);
  EXPECT_FLOAT_EQ(o.focalXs[0], before.focalXs[0]);
  EXPECT_FLOAT_EQ(o.xis[0], before.xis[0]);
  EXPECT_EQ(o.widths[0], 3040);
  std::string halved;
  OffsetConvert::ConvertCrop(kV3, halved, 3040, 3040, 3040, 3040, 1520, 1520, 0, 0);
  EXPECT_NEAR(Parsed(halved).focalXs[0], before.focalXs[0] / 2, 0.001);
}

TEST(ConvertCropTest, Modes) {
  // A one-lens 4000 x 3000 offset through mode 0 and back through mode 1.
  const std::string one = "1_1400.000_2000.000_1500.000_0.000_0.000_0.000_4000_3000_3113";
  std::string out, back;
  OffsetConvert::ConvertByCropMode(one, out, 0);
  LensOffset o = Parsed(out);
  EXPECT_EQ(o.widths[0], 3840);
  EXPECT_EQ(o.heights[0], 2880);
  // The 80 is half of the lost width, (4000 - 3840) / 2; mode 0 then shifts the centre by another
  // 4, giving 1924.
  EXPECT_FLOAT_EQ(o.centerXs[0], 2000 - 80 + 4);
  OffsetConvert::ConvertByCropMode(out, back, 1);
  // Compared as text, so mode 1 must undo both the crop and the extra shift to the last printed
  // digit.
  EXPECT_EQ(back, one);
  // 17 is not a crop mode the conversion acts on, so the text is copied.
  OffsetConvert::ConvertByCropMode(one, out, 17);
  EXPECT_EQ(out, one);
}

TEST(ConvertByLensTypeTest, CodesOutsideTheTableCopy) {
  for (int code : {-1, 48, 1000}) {
    std::string out;
    OffsetConvert::ConvertByLensType(kLegacy2, out, code);
    EXPECT_EQ(out, kLegacy2) << code;
  }
  std::string out;
  // A valid code can also leave the text alone: 4 does so for version 2 and for a single lens, and
  // 42 does for a legacy pair.
  OffsetConvert::ConvertByLensType(kV2, out, 4);
  EXPECT_EQ(out, kV2);
  const std::string one = "1_1480.000_1520.000_1520.000_0.000_0.000_0.000_3040_3040_3113";
  OffsetConvert::ConvertByLensType(one, out, 4);
  EXPECT_EQ(out, one);
  OffsetConvert::ConvertByLensType(kLegacy2, out, 42);
  EXPECT_EQ(out, kLegacy2);
}

TEST(ConvertByLensTypeTest, HalfHeightAndBack) {
  const std::string in = Legacy2(3840, 1920, 950, 960, 960, 2880, 960);
  std::string half, full;
  OffsetConvert::ConvertByLensType(in, half, 0);
  LensOffset o = Parsed(half);
  EXPECT_EQ(o.heights, (std::vector<int>{960, 960}));
  // The centre lands at 80.5. This is not a centred crop, which would have moved it by (1920 -
  // 960) / 2 = 480.
  EXPECT_FLOAT_EQ(o.centerYs[0], 960 - 879.5f);
  OffsetConvert::ConvertByLensType(half, full, 1);
  EXPECT_EQ(full, in);
}

TEST(ConvertByLensTypeTest, StackAndUnstackRestore) {
  for (const std::string& in : {std::string(kLegacy2), kV2, kV3}) {
    std::string stacked, back;
    OffsetConvert::ConvertByLensType(in, stacked, 2);
    // Without this, a conversion that did nothing in either direction would pass the comparisons
    // below.
    ASSERT_NE(stacked, in);
    OffsetConvert::ConvertByLensType(stacked, back, 3);
    const LensOffset a = Parsed(in), b = Parsed(back);
    EXPECT_EQ(a.widths, b.widths);
    EXPECT_EQ(a.heights, b.heights);
    EXPECT_EQ(a.centerXs, b.centerXs);
    EXPECT_EQ(a.centerYs, b.centerYs);
  }
  // The same string as input and output.
  std::string same = kLegacy2;
  // The input has to be read completely before the output is written. Stacking turns the 6080-wide
  // frame into one 3040 wide.
  OffsetConvert::ConvertByLensType(same, same, 2);
  EXPECT_EQ(Parsed(same).widths[0], 3040);
}

TEST(ConvertByLensTypeTest, RadiusFactorsAndRetags) {
  struct Case {
    int code;
    float factor;
    int type;
  };
  // Each code pairs a radius factor with a new lens type: code 4 gives 1480 * 1.016 = 1503.68 and
  // type 17. Codes 28 and 29 share a factor and differ in the type alone.
  const Case cases[] = {{4, 1.016f, 17}, {5, 0.907f, 27}, {23, 1.0048f, 38}, {28, 0.980387f, 51},
                        {29, 0.980387f, 42}, {33, 0.988137332351144f, 53}};
  for (const Case& c : cases) {
    std::string out;
    OffsetConvert::ConvertByLensType(kLegacy2, out, c.code);
    const LensOffset o = Parsed(out);
    ASSERT_EQ(o.lensCount, 2) << c.code;
    EXPECT_EQ(o.lensTypes[0], c.type) << c.code;
    EXPECT_NEAR(o.radii[0], 1480 * c.factor, 0.001) << c.code;
  }
  // Code 33 on version 2 changes only the lens types.
  std::string out;
  OffsetConvert::ConvertByLensType(kV2, out, 33);
  LensOffset retagged = Parsed(out), original = Parsed(kV2);
  EXPECT_EQ(retagged.lensTypes, (std::vector<int>{53, 53}));
  EXPECT_EQ(retagged.radii, original.radii);
  // Code 29 on version 2: a version-2 text of type 42 with the radius scaled.
  OffsetConvert::ConvertByLensType(kV2, out, 29);
  const LensOffset model = Parsed(out);
  EXPECT_EQ(model.offsetVersion, 2u);
  EXPECT_EQ(model.lensTypes, (std::vector<int>{42, 42}));
}

TEST(ConvertByLensTypeTest, OmniRefits) {
  // On version 3 these codes must change the text yet keep its version and both lenses.
  for (int code : {29, 38, 42, 33, 41}) {
    std::string out;
    OffsetConvert::ConvertByLensType(kV3, out, code);
    const LensOffset o = Parsed(out);
    ASSERT_EQ(o.lensCount, 2) << code;
    EXPECT_EQ(o.offsetVersion, 3u) << code;
    EXPECT_NE(out, kV3) << code;
  }
  std::string out;
  OffsetConvert::ConvertByLensType(kV3, out, 38);
  EXPECT_FLOAT_EQ(Parsed(out).xis[0], 1.99611f);
  // Code 42 on one lens of version 3.
  std::string one;
  ASSERT_EQ(OffsetConvert::ExtractLens(kV3, one, 0), 0);
  OffsetConvert::ConvertByLensType(one, out, 42);
  // A single lens takes a different result from code 42 than the legacy pair above, which came
  // back unchanged.
  EXPECT_EQ(Parsed(out).lensTypes, std::vector<int>{77});
}

TEST(ExtractMergeTest, ExtractsAndMergesBack) {
  std::string lens0, lens1, merged;
  EXPECT_EQ(OffsetConvert::ExtractLens(kLegacy2, lens1, 1), 0);
  LensOffset o = Parsed(lens1);
  EXPECT_EQ(o.lensCount, 1);
  EXPECT_EQ(o.widths[0], 3040);
  // Positions become local to the lens's own half: 4560 - 3040 = 1520.
  EXPECT_FLOAT_EQ(o.centerXs[0], 1520);
  EXPECT_EQ(o.lensVersion, 1u);
  EXPECT_NE(lens1.find("_3040_3040_297"), std::string::npos);
  EXPECT_EQ(OffsetConvert::ExtractLens(kLegacy2, lens0, 0), 0);
  EXPECT_NE(lens0.find("_3040_3040_41"), std::string::npos);
  // Merging accepts the lenses in either order and still puts lens 0 first. That order can only
  // come from the texts, whose last fields differ: 41 for lens 0 and 297 for lens 1.
  for (auto [a, b] : {std::pair{lens0, lens1}, std::pair{lens1, lens0}}) {
    ASSERT_EQ(OffsetConvert::MergeLenses(a, b, merged), 0);
    // The merged text is the formatted spelling of the legacy record, so it is compared with that
    // constant and not with kLegacy2.
    EXPECT_EQ(merged, testing::kLegacy2Formatted);
  }
  std::string untouched = "kept";
  // The two failures treat the output differently: merging lens 0 with itself returns -1 and
  // leaves the output as it was, while extracting a lens that does not exist returns -1 but copies
  // the input into it.
  EXPECT_EQ(OffsetConvert::MergeLenses(lens0, lens0, untouched), -1);
  EXPECT_EQ(untouched, "kept");
  for (int index : {2, -1, 100}) {
    std::string out;
    EXPECT_EQ(OffsetConvert::ExtractLens(kLegacy2, out, index), -1) << index;
    EXPECT_EQ(out, kLegacy2);
  }
  // Versions 2 and 3 round-trip through extraction and merging.
  for (const std::string& in : {kV2, kV3}) {
    std::string a, b, m;
    ASSERT_EQ(OffsetConvert::ExtractLens(in, a, 0), 0);
    ASSERT_EQ(OffsetConvert::ExtractLens(in, b, 1), 0);
    ASSERT_EQ(OffsetConvert::MergeLenses(b, a, m), 0);
    EXPECT_EQ(m, in);
  }
}

TEST(SelfieTest, SwapExchangesTheLenses) {
  // The circles have the same x within their halves, 1520, so the differing y values, 1500 and
  // 1540, are what shows that they changed places.
  const std::string zero = Legacy2(6080, 3040, 1480, 1520, 1500, 4560, 1540);
  std::string out;
  OffsetConvert::SelfieConvertSwap(zero, out);
  const LensOffset o = Parsed(out);
  ASSERT_EQ(o.lensCount, 2);
  EXPECT_FLOAT_EQ(o.centerXs[0], 4560 - 3040);
  EXPECT_FLOAT_EQ(o.centerYs[0], 1540);
  EXPECT_FLOAT_EQ(o.centerXs[1], 1520 + 3040);
  const std::string one = "1_1480.000_1520.000_1520.000_0.000_0.000_0.000_3040_3040_3113";
  OffsetConvert::SelfieConvertSwap(one, out);
  EXPECT_EQ(out, one);
  // Twice is the identity on every lens's orientation.
  std::string twice;
  OffsetConvert::SelfieConvertSwap(kV2, out);
  OffsetConvert::SelfieConvertSwap(out, twice);
  std::vector<cv::Mat> a, b;
  Parsed(kV2).GetRelativeRotations(a);
  Parsed(twice).GetRelativeRotations(b);
  // Relative rotations are compared instead of angles, since a double swap may return another
  // triple for the same turn.
  EXPECT_LT(cv::norm(a[1], b[1], cv::NORM_INF), 1e-3);
  EXPECT_EQ(Parsed(twice).centerXs, Parsed(kV2).centerXs);
}

// Version 2 with both lenses facing straight: the lens-to-lens turn is half a
// turn about x, so lens 1's translation keeps y and z and flips x; the
// distortion coefficients change lenses with the circles.
TEST(SelfieTest, SwapMovesDistortionsAndTranslation) {
  LensOffset o = Parsed(kV2);
  ASSERT_EQ(o.lensCount, 2);
  o.SetRotations({0, 0}, {0, 0}, {0, 0});
  std::vector<std::vector<float>> d;
  o.GetDistortions(d);
  ASSERT_EQ(d.size(), 2u);
  // Guards the loops below, which would check nothing on empty coefficient lists.
  ASSERT_FALSE(d[0].empty());
  // Opposite signs and different steps make each coefficient traceable to the lens it came from.
  for (size_t k = 0; k < d[0].size(); ++k) d[0][k] = 0.01f * float(k + 1);
  for (size_t k = 0; k < d[1].size(); ++k) d[1][k] = -0.02f * float(k + 1);
  o.SetDistortions(d);
  o.SetTranslations({cv::Vec3f(0.5f, 0.25f, 0.125f), cv::Vec3f(1, 2, 3)});
  std::string in;
  ASSERT_EQ(o.Format(in), 1);
  std::string out;
  OffsetConvert::SelfieConvertSwap(in, out);
  ASSERT_NE(out, in);
  const LensOffset s = Parsed(out);
  ASSERT_EQ(s.lensCount, 2);
  ASSERT_EQ(s.translations.size(), 2u);
  EXPECT_EQ(s.translations[0], cv::Vec3f(0.5f, 0.25f, 0.125f));
  // Inverting the lens-to-lens transform gives minus the turned-back vector: half a turn about x
  // takes (1, 2, 3) to (1, -2, -3), and negating that leaves (-1, 2, 3).
  EXPECT_NEAR(s.translations[1][0], -1, 1e-4);
  EXPECT_NEAR(s.translations[1][1], 2, 1e-4);
  EXPECT_NEAR(s.translations[1][2], 3, 1e-4);
  std::vector<std::vector<float>> e;
  s.GetDistortions(e);
  ASSERT_EQ(e.size(), 2u);
  const size_t common = std::min(d[0].size(), d[1].size());
  for (size_t k = 0; k < common; ++k) {
    EXPECT_NEAR(e[0][k], d[1][k], 1e-5) << k;
    EXPECT_NEAR(e[1][k], d[0][k], 1e-5) << k;
  }
  EXPECT_EQ(s.lensTypes, o.lensTypes);
  EXPECT_EQ(s.lensVersion, o.lensVersion);
}

TEST(SelfieTest, SingleLensTurns) {
  const std::string in = "1_900.000_1000.000_500.000_0.000_0.000_0.000_1920_1080_3113";
  std::string out;
  OffsetConvert::SelfieConvertSingle(in, out, 180, 0, 0);
  LensOffset o = Parsed(out);
  // Half a turn mirrors the centre through the frame: 1920 - 1000 = 920 and 1080 - 500 = 580. The
  // turn ends up in the circle position, so rotX stays 0.
  EXPECT_NEAR(o.centerXs[0], 920, 1e-3);
  EXPECT_NEAR(o.centerYs[0], 580, 1e-3);
  EXPECT_EQ(o.lensVersion, 12u);
  EXPECT_EQ(o.rotX[0], 0);
  OffsetConvert::SelfieConvertSingle(in, out, 90, 1, 1);
  o = Parsed(out);
  // A quarter turn swaps the frame sides; the old y, 500, becomes x, and the new y is 1920 - 1000
  // = 920.
  EXPECT_EQ(o.widths[0], 1080);
  EXPECT_EQ(o.heights[0], 1920);
  EXPECT_NEAR(o.centerXs[0], 500, 1e-3);
  EXPECT_NEAR(o.centerYs[0], 920, 1e-3);
  EXPECT_EQ(o.lensVersion, 5u);
  // Of the angles tried here, 90 and 180 are converted, while 45 and even the right angle 270 copy
  // the input.
  for (float angle : {45.0f, 270.0f}) {
    OffsetConvert::SelfieConvertSingle(in, out, angle, 0, 0);
    EXPECT_EQ(out, in);
  }
  OffsetConvert::SelfieConvertDual(in, out, 0, 1);
  EXPECT_EQ(out, in);
}

TEST(SelfieTest, DualExchange) {
  std::string out;
  OffsetConvert::SelfieConvertDual(kLegacy2, out, 0, 1);
  const LensOffset a = Parsed(kLegacy2), b = Parsed(out);
  ASSERT_EQ(b.lensCount, 2);
  // Each circle keeps its place within its half frame.
  EXPECT_FLOAT_EQ(b.centerXs[0], 1520);
  EXPECT_FLOAT_EQ(b.centerXs[1], 4560);
  std::string same;
  // Exchanging a lens with itself is accepted and must leave both centres in place.
  OffsetConvert::SelfieConvertDual(kLegacy2, same, 0, 0);
  EXPECT_EQ(Parsed(same).centerXs, a.centerXs);
}

TEST(RigLayoutTest, AnchorKeepsNominalRotations) {
  // Lens version 12: nominal angles (180, 0, 0) and (0, 0, 0), as measured.
  std::string out;
  OffsetConvert::AnchorToRigLayout(kLegacy2, out, 0);
  const LensOffset o = Parsed(out);
  std::vector<cv::Mat> a, b;
  Parsed(kLegacy2).GetRelativeRotations(a);
  o.GetRelativeRotations(b);
  // Anchoring may turn the whole rig, so the test looks at lens 1 relative to lens 0, which has to
  // stay the same.
  EXPECT_LT(cv::norm(a[1], b[1], cv::NORM_INF), 1e-4);
  // Balancing is checked no further than that its result still parses as two lenses.
  OffsetConvert::BalanceToRigLayout(kV2, out);
  EXPECT_EQ(Parsed(out).lensCount, 2);
  // Lens version 6 is a six-lens layout: nothing to anchor two lenses to.
  const std::string six = Legacy2(6080, 3040, 1480, 1520, 1520, 4560, 1520, 41, 6);
  OffsetConvert::AnchorToRigLayout(six, out, 0);
  EXPECT_EQ(out, six);
}

}  // namespace
}  // namespace cvn

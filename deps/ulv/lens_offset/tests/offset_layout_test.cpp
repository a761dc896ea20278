/*
 * Runs two-lens offset texts through the layout conversions and checks sizes and centres in the
 * parsed results. The conversions come in pairs that undo each other: side by side with stacked,
 * and half height with full height. A refused conversion shows itself in the output text, which is
 * then a copy of the input.
 */
#include "lens_offset/offset_layout.h"

#include <gtest/gtest.h>

#include "convert_test_util.h"
#include "offset_texts.h"

namespace cvn {
namespace {

using testing::kLegacy2;
using testing::Parsed;

TEST(OffsetLayoutTest, SideBySideAndStacked) {
  std::string stacked, back;
  ConvertOffsetSideBySideToStacked(kLegacy2, stacked);
  const LensOffset o = Parsed(stacked);
  EXPECT_EQ(o.widths, (std::vector<int>{3040, 3040}));
  EXPECT_EQ(o.heights, (std::vector<int>{6080, 6080}));
  // The second lens moves from the right half to the lower half: (4560, 1520) becomes (4560 -
  // 3040, 1520 + 3040) = (1520, 4560).
  EXPECT_EQ(o.centerXs[1], 1520);
  EXPECT_EQ(o.centerYs[1], 4560);
  ConvertOffsetStackedToSideBySide(stacked, back);
  // The numbers return unchanged but are written with three decimals, hence the comparison with
  // the formatted text.
  EXPECT_EQ(back, testing::kLegacy2Formatted);
}

TEST(OffsetLayoutTest, HalfHeightAndBack) {
  std::string half, full;
  ConvertOffsetToHalfHeight(kLegacy2, half);
  const LensOffset o = Parsed(half);
  EXPECT_EQ(o.heights, (std::vector<int>{1520, 1520}));
  // The vertical centre is not simply scaled with the height, which would give 760; code that
  // reads a half-height text must not assume so.
  EXPECT_NEAR(o.centerYs[0], 127.1667, 1e-3);
  EXPECT_NEAR(o.centerYs[1], 127.1667, 1e-3);
  ConvertOffsetFromHalfHeight(half, full);
  EXPECT_NEAR(Parsed(full).centerYs[0], 1520, 1e-3);
  EXPECT_EQ(Parsed(full).heights[0], 3040);
  // Odd heights halve to the integer below.
  const std::string odd = testing::Legacy2(6080, 3041, 1480, 1520, 1520, 4560, 1520);
  ConvertOffsetToHalfHeight(odd, half);
  EXPECT_EQ(Parsed(half).heights[0], 1520);
}

TEST(OffsetLayoutTest, VersionThreeKeepsItsIntrinsics) {
  const std::string v3 = LensOffset::DefaultOffset(41, 3);
  std::string stacked;
  ConvertOffsetSideBySideToStacked(v3, stacked);
  const LensOffset a = Parsed(v3), b = Parsed(stacked);
  // Changing the layout moves the lenses without scaling them, so focal lengths and xi must match
  // exactly and only the second centre shifts.
  EXPECT_EQ(b.focalXs, a.focalXs);
  EXPECT_EQ(b.xis, a.xis);
  EXPECT_NEAR(b.centerXs[1], a.centerXs[1] - 3040, 1e-3);
}

TEST(OffsetLayoutTest, WhatCannotBeConvertedComesBack) {
  const std::string one = "1_1480.000_1520.000_1520.000_0.000_0.000_0.000_3040_3040_3113";
  for (const std::string& in : {one, std::string("junk"), std::string("")}) {
    // Differs from all three inputs, so an output left untouched by the first call would be
    // noticed.
    std::string out = "x";
    ConvertOffsetToHalfHeight(in, out);
    EXPECT_EQ(out, in);
    ConvertOffsetFromHalfHeight(in, out);
    EXPECT_EQ(out, in);
    ConvertOffsetSideBySideToStacked(in, out);
    EXPECT_EQ(out, in);
    ConvertOffsetStackedToSideBySide(in, out);
    EXPECT_EQ(out, in);
  }
}

// At the largest side the layouts compute in range; a result past it is
// refused with a copy of the input.
TEST(OffsetLayoutTest, SizesAtTheLargestSide) {
  const int side = LensOffset::kMaxImageSide;
  const std::string wide = testing::Legacy2(side, side / 2, 1480, 1520, 1520, 4560, 1520);
  const std::string tall = testing::Legacy2(side / 2, side, 1480, 1520, 1520, 4560, 1520);
  ASSERT_EQ(0, LensOffset::Validate(wide));
  ASSERT_EQ(0, LensOffset::Validate(tall));
  std::string out;
  ConvertOffsetSideBySideToStacked(wide, out);
  // Stacking halves the width and doubles the height: side by side/2 becomes side/2 by side,
  // exactly at the limit and still accepted.
  EXPECT_EQ(Parsed(out).heights[0], side);
  ConvertOffsetSideBySideToStacked(tall, out);  // would be twice the side high
  EXPECT_EQ(out, tall);
  // Read as a stacked image, this one would become twice the side wide.
  ConvertOffsetStackedToSideBySide(wide, out);
  EXPECT_EQ(out, wide);
  // Doubling the height of the tall image would also pass the limit.
  ConvertOffsetFromHalfHeight(tall, out);
  EXPECT_EQ(out, tall);
  ConvertOffsetToHalfHeight(wide, out);
  // The height was already side/2, and halving it again gives side/4.
  EXPECT_EQ(Parsed(out).heights[0], side / 4);
}

}  // namespace
}  // namespace cvn

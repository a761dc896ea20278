/*
 * Checks that each raw type maps to its filter word and that looking up a colour in the word gives
 * the expected 2 by 2 layout. Both ways of getting the word must agree, also for unknown types.
 */
#include <gtest/gtest.h>

#include "isp/common/raw_type.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::ColorAt;

struct Layout {
  int raw_type;
  uint32_t word;
  // Colour indices are 0 for red, 1 for green and 2 for blue, for an even and an odd column.
  int row0[2];
  int row1[2];
};

// The four layouts: G R / B G, R G / G B, B G / G R, G B / R G.
const Layout kLayouts[] = {
    {0, 0x61616161u, {1, 0}, {2, 1}},
    {1, 0x94949494u, {0, 1}, {1, 2}},
    {2, 0x16161616u, {2, 1}, {1, 0}},
    {3, 0x49494949u, {1, 2}, {0, 1}},
};

TEST(RawType, EveryLayoutGivesItsWordAndRepeatsEveryTwoRows) {
  for (const Layout& l : kLayouts) {
    uint32_t word = 0;
    EXPECT_EQ(ulv::isp::GetFilterFromRawType(l.raw_type, &word).code, 0);
    EXPECT_EQ(word, l.word);
    EXPECT_EQ(ulv::isp::FilterCodeFromRawType(l.raw_type), l.word);
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 4; ++col) {
        const int* expected = row % 2 == 0 ? l.row0 : l.row1;
        EXPECT_EQ(ColorAt(word, row, col), expected[col % 2]) << l.raw_type << " " << row << "," << col;
      }
    }
  }
}

TEST(RawType, UnknownTypesGiveTheAllRedWordAndAreLogged) {
  for (int raw_type : {-1, 4}) {
    isp_test::LogCapture log;
    // A nonzero start shows that the failing call itself writes 0.
    uint32_t word = 0x1234;
    const ulv::aError result = ulv::isp::GetFilterFromRawType(raw_type, &word);
    EXPECT_EQ(result.code, -10);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.module, "ulv");
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(ulv::isp::FilterCodeFromRawType(raw_type), 0u);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: unknown raw type."), 2);
  }
  EXPECT_EQ(ColorAt(0, 1, 1), 0);
}

}  // namespace

/*
 * Pins the integer type codes that sizes, keys, ratios and display texts map to, together with the
 * log line expected from a failed lookup. The table-driven tests build a fresh LogCapture for each
 * row, so a message from one row cannot satisfy or spoil the check of the next.
 */
#include "util/corva_ratio.h"

#include <gtest/gtest.h>

#include "util/testing/test_env.h"

namespace repair {
namespace {

using testing::LogCapture;

TEST(CorvaAspectRatioTest, TypeFromSize) {
  const struct {
    int w, h, type;
    bool logs;
  } cases[] = {
      {1920, 1080, 8, false}, {1920, 1088, 8, false}, {1080, 1920, 3, false},
      {1088, 1920, 3, false}, {3840, 1920, 4, false}, {3000, 2000, 0, true},
      {5472, 2328, 5, false}, {1000, 0, 0, true},     {1440, 1440, 1, false},
      {4064, 1500, 9, false}, {1088, 2936, 17, false}, {3552, 5312, 11, false},
      {2752, 1530, 16, false}, {1440, 1800, 13, false}, {2328, 5472, 15, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(CorvaAspectRatio::TypeFromSize(c.w, c.h), c.type) << c.w << "x" << c.h;
    EXPECT_EQ(log.Contains("failed to get correct aspect ratio type from : "), c.logs)
        << c.w << "x" << c.h;
  }
}

// Unknown types differ by method: 12345 has an empty key but passes through ToLandscape unchanged,
// and -3 falls back to 16:9.
TEST(CorvaAspectRatioTest, KeysLandscapeAndRatios) {
  EXPECT_EQ(CorvaAspectRatio::ToKey(12), "3_2");
  EXPECT_EQ(CorvaAspectRatio::ToKey(10), "3_2");
  EXPECT_TRUE(CorvaAspectRatio::ToKey(14).isEmpty());
  EXPECT_TRUE(CorvaAspectRatio::ToKey(12345).isEmpty());
  EXPECT_EQ(CorvaAspectRatio::ToLandscape(3), 8);
  EXPECT_EQ(CorvaAspectRatio::ToLandscape(2), 4);
  EXPECT_EQ(CorvaAspectRatio::ToLandscape(12345), 12345);
  EXPECT_EQ(CorvaAspectRatio::RatioOfType(9), std::make_pair(2916, 1080));
  EXPECT_EQ(CorvaAspectRatio::RatioOfType(-3), std::make_pair(16, 9));
  EXPECT_DOUBLE_EQ(CorvaAspectRatio::WidthOverHeight(4), 2.0);
  EXPECT_DOUBLE_EQ(CorvaAspectRatio::HeightOverWidth(4), 0.5);
}

// Type 0 and empty text map to each other silently; type 17 gives empty text with a log line, and
// the unknown "5:4" gives 8 with one.
TEST(CorvaAspectRatioTest, DisplayTexts) {
  const struct {
    int type;
    const char* text;
    bool logs;
  } to_text[] = {{999, "Auto", false}, {5, "2.35:1", false}, {0, "", false}, {17, "", true}};
  for (const auto& c : to_text) {
    LogCapture log;
    EXPECT_EQ(CorvaAspectRatio::ToDisplayString(c.type), c.text) << c.type;
    EXPECT_EQ(log.Contains("cannot find matched name with "), c.logs) << c.type;
  }
  const struct {
    const char* text;
    int type;
    bool logs;
  } from_text[] = {{"16:9", 8, false}, {"Auto", 999, false}, {"3:2", 10, false},
                   {"", 0, false},     {"5:4", 8, true}};
  for (const auto& c : from_text) {
    LogCapture log;
    EXPECT_EQ(CorvaAspectRatio::FromDisplayString(c.text), c.type) << c.text;
    EXPECT_EQ(log.Contains("cannot find matched aspect with "), c.logs) << c.text;
  }
}

}  // namespace
}  // namespace repair

/*
 * Pins down camera lookup by name and by lens type number. Both are table-driven, with the input
 * streamed into each failure message so that the failing row can be told apart. Text or numbers
 * without a camera are expected to give an empty name, not an error.
 */
#include "Source/camera_name.h"

#include <gtest/gtest.h>

namespace olmrender {
namespace {

TEST(CameraNameTest, FindsExactNamesAndAnyWisp) {
  struct Case {
    const char* name;
    CameraName expected;
  };
  // Matching is by exact text, so the lower-case Dart row finds nothing; the Wisp row matches in
  // mixed case and inside a longer name.
  const Case cases[] = {
      {"Corvana Dart 3", kCameraNameDart3},
      {"corvana dart 3", CameraName()},
      {"Corvana SOLO X2", kCameraNameSoloX2},
      {"my WiSp clone", kCameraNameWisp},
      {"", CameraName()},
      {"Corvana Ember", kCameraNameEmber},
      {"Corvana PC", kCameraNamePC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindCameraName(c.name), c.expected) << c.name;
  }
  EXPECT_EQ(kCameraNameDart3.text(), "Corvana Dart 3");
  EXPECT_EQ(CameraName().text(), "");
  EXPECT_NE(kCameraNameSolo, kCameraNameSolo2);
}

TEST(CameraNameTest, ResolvesLensTypes) {
  struct Case {
    int lensType;
    const char* name;
  };
  const Case cases[] = {
      {81, "Corvana Dart 3"}, {80, ""}, {76, ""}, {17, "Corvana SOLO"}, {23, "Corvana Feather"},
      {41, "Corvana SOLO X2"}, {54, "Corvana SOLO X2"}, {74, "Corvana SoloR"},
      {63, "Corvana SoloRS"}, {87, "Corvana Apex3"}, {2, "Corvana Pebble"}, {4, "Corvana Quartz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtilFunc::ResolveCameraNameByCameraLensType(c.lensType), c.name) << c.lensType;
  }
  // 33 and 34 are neighbours, so a bound that is off by one there fails.
  EXPECT_FALSE(UtilFunc::IsSoloRSpecialLensType(33));
  EXPECT_TRUE(UtilFunc::IsSoloRSpecialLensType(34));
  EXPECT_TRUE(UtilFunc::IsSoloRSpecialLensType(75));
}

}  // namespace
}  // namespace olmrender

#include <gtest/gtest.h>

#include <cstdio>

#include "lens_offset/lens_offset.h"
#include "offset_texts.h"

namespace cvn {
namespace {

// The text with its n-th "_"-field replaced.
std::string WithField(const std::string& text, size_t n, const std::string& value) {
  size_t begin = 0;
  for (size_t i = 0; i < n; ++i) begin = text.find('_', begin) + 1;
  const size_t end = text.find('_', begin);
  return text.substr(0, begin) + value + text.substr(end);
}

TEST(DefaultOffsetTest, Texts) {
  EXPECT_EQ(LensOffset::DefaultOffset(41, 0), testing::kLegacy2);
  EXPECT_EQ(LensOffset::DefaultOffset(297, 0), testing::kLegacy2);
  EXPECT_EQ(LensOffset::DefaultOffset(41, 1), "");
  EXPECT_EQ(LensOffset::DefaultOffset(42, 2), "");
  EXPECT_EQ(LensOffset::DefaultOffset(41, 2).size(), 276u);
  EXPECT_EQ(LensOffset::DefaultOffset(41, 3).size(), 337u);
  EXPECT_EQ(LensOffset::DefaultOffset(41, 0).size(), 72u);
}

TEST(DefaultOffsetTest, IsDefaultOffset) {
  const std::string v2 = LensOffset::DefaultOffset(41, 2);
  const std::string v3 = LensOffset::DefaultOffset(41, 3);
  const std::string legacy = LensOffset::DefaultOffset(41, 0);
  struct Case {
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {legacy, 1},
      {v2, 1},
      {v3, 1},
      // Circles, rotations and translations are not compared.
      {WithField(WithField(v2, 1, "1400.000"), 5, "12.000"), 1},
      {WithField(v2, 7, "0.500000"), 1},
      // Coefficient 1 of lens 0 is field 11.
      {WithField(v2, 11, "-0.15895615"), 0},
      {WithField(v2, 11, "-0.15890615"), 1},
      {WithField(v3, 13, "-0.17451722"), 1},
      {WithField(v3, 13, "-0.17356722"), 0},
      {WithField(legacy, 1, "1480.000"), 0},
      // Lens type 42 has no default.
      {WithField(WithField(v2, 16, "42"), 32, "42"), -2},
      {"", -1},
      {legacy + "_", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(LensOffset::IsDefaultOffset(c.text), c.expected) << c.text;
}

TEST(DefaultOffsetTest, LensCountOtherThanTheDefault) {
  // The first lens of the version-2 default alone, as a one-lens text: its
  // coefficients are compared with those of the default's first lens.
  const std::string v2 = LensOffset::DefaultOffset(41, 2);
  LensOffset o;
  o.Parse(v2);
  o.lensCount = 1;
  for (auto* v : {&o.radii, &o.centerXs, &o.centerYs, &o.rotX, &o.rotY, &o.rotZ}) v->resize(1);
  o.widths.resize(1);
  o.heights.resize(1);
  o.lensTypes.resize(1);
  o.translations.resize(1);
  o.distortions.resize(1);
  std::string one;
  ASSERT_EQ(o.Format(one), 1);
  EXPECT_EQ(LensOffset::IsDefaultOffset(one), 1) << one;
  // The same lens with a coefficient moved by more than 0.0001.
  o.distortions[0][2] += 0.001f;
  std::string moved;
  ASSERT_EQ(o.Format(moved), 1);
  EXPECT_EQ(LensOffset::IsDefaultOffset(moved), 0) << moved;
  // Three lenses: the default holds only two.
  o.Parse(v2);
  LensOffset three;
  three.Parse(v2);
  three.lensCount = 3;
  for (auto* v : {&three.radii, &three.centerXs, &three.centerYs, &three.rotX, &three.rotY,
                  &three.rotZ}) {
    v->push_back(v->back());
  }
  three.widths.push_back(6080);
  three.heights.push_back(3040);
  three.lensTypes.push_back(41);
  three.translations.push_back(three.translations.back());
  three.distortions.push_back(three.distortions.back());
  std::string threeText;
  ASSERT_EQ(three.Format(threeText), 1);
  EXPECT_EQ(LensOffset::IsDefaultOffset(threeText), 0);
}

}  // namespace
}  // namespace cvn

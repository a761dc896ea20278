/*
 * Checks that the comparison helpers for doubles share one absolute tolerance, and how they treat
 * NaN.
 */
#include "Foundation/Util/float_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wek {
namespace {

struct Case {
  double a;
  double b;
  bool equal;
  bool greate;
  bool greateEqual;
  bool less;
  bool lessEqual;
};

TEST(FloatUtil, ComparisonsTolerateDifferencesBelowOneMillionth) {
  // A difference of 0.0000009 is equal and one of 0.0000011 is not, near zero as well as near one.
  // Within the tolerance both strict comparisons are false and both inclusive ones true, whichever
  // side is larger.
  const Case cases[] = {
      {1.0, 1.0000009, true, false, true, false, true},
      {1.0, 1.000002, false, false, false, true, true},
      {2.0000005, 2.0, true, false, true, false, true},
      {1.9999995, 2.0, true, false, true, false, true},
      {-0.0000005, 0.0, true, false, true, false, true},
      {3.0, 2.0, false, true, true, false, false},
      {0.0, 0.0000011, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(equal(c.a, c.b), c.equal);
    EXPECT_EQ(notEqual(c.a, c.b), !c.equal);
    EXPECT_EQ(greate(c.a, c.b), c.greate);
    EXPECT_EQ(greateEqual(c.a, c.b), c.greateEqual);
    EXPECT_EQ(less(c.a, c.b), c.less);
    EXPECT_EQ(lessEqual(c.a, c.b), c.lessEqual);
  }
}

// An inclusive comparison cannot be computed by negating the opposite strict one: a strict
// comparison that is false for NaN would then turn true.
TEST(FloatUtil, NaNIsOnlyNotEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(equal(nan, 1.0));
  EXPECT_TRUE(notEqual(nan, 1.0));
  EXPECT_FALSE(greate(nan, 1.0));
  EXPECT_FALSE(greateEqual(1.0, nan));
  EXPECT_FALSE(less(nan, 1.0));
  EXPECT_FALSE(lessEqual(1.0, nan));
}

}  // namespace
}  // namespace wek

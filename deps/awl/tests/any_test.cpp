#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "awl/any.h"

namespace {

TEST(Any, HoldsCopiesAndReportsItsType) {
  awl::Any empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Type(), typeid(void));

  awl::Any value = std::vector<int>{1, 2};
  EXPECT_TRUE(value.Is<std::vector<int>>());
  EXPECT_FALSE(value.Is<int>());
  awl::Any copy = value;
  copy.AnyCast<std::vector<int>>().push_back(3);
  EXPECT_EQ(value.AnyCast<std::vector<int>>().size(), 2u);
  EXPECT_EQ(copy.AnyCast<std::vector<int>>().size(), 3u);

  awl::Any flag = true;
  EXPECT_TRUE(flag.AnyCast<bool>());
  awl::Any moved = std::move(flag);
  EXPECT_TRUE(moved.Is<bool>());
}

TEST(AnyDeathTest, CastToAnotherTypeIsAFatalCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  awl::Any value = int64_t{5};
  EXPECT_DEATH(value.AnyCast<int>(), "Check failed \\(Is<U>\\(\\)\\)");
  const awl::Any empty;
  EXPECT_DEATH(empty.AnyCast<std::string>(), "Check failed \\(Is<U>\\(\\)\\)");
}

}  // namespace

/*
 * Checks generated UUIDs for form and distinctness, the recognisers against near misses, and the
 * random source beneath them for its edge cases, including the fatal check on a null output.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "awl/uuid.h"

namespace {

TEST(Uuid, GeneratedTextsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = awl::GenerateUuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(awl::IsUuid(id)) << id;
    EXPECT_TRUE(awl::IsLowerUuid(id)) << id;
    // The groups are 8, 4 and 4 digits with a hyphen after each, so index 14 opens the third group
    // (the version) and index 19 the fourth (the variant, whose top bits 10 allow only 8, 9, a or
    // b).
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, Recognition) {
  struct Case {
    std::string text;
    bool uuid, lower;
  } cases[] = {
      {"123e4567-e89b-42d3-a456-426614174000", true, true},
      {"123E4567-E89B-42D3-A456-426614174000", true, false},
      {"123e4567ae89b-42d3-a456-426614174000", false, false},
      {"123e45678-e89b-42d3-a456-42661417400", false, false},
      {"123e4567-e89b-42d3-a456-42661417400", false, false},
      {"123e4567-e89b-42d3-a456-4266141740000", false, false},
      {"123e4567-e89b-42d3-a456-42661417400g", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::IsUuid(c.text), c.uuid) << c.text;
    EXPECT_EQ(awl::IsLowerUuid(c.text), c.lower) << c.text;
  }
}

TEST(Uuid, RandBytes) {
  unsigned char bytes[32] = {};
  EXPECT_TRUE(awl::RandBytes(bytes, 0));
  EXPECT_TRUE(awl::RandBytes(bytes, sizeof(bytes)));
  EXPECT_NE(awl::RandUint64(), awl::RandUint64());
}

TEST(UuidDeathTest, NullOutputIsAFatalCheck) {
  // The threadsafe style runs the test binary again for the child process instead of going on from
  // a fork, which matters if threads exist by then.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(awl::RandBytes(nullptr, 8), "Check failed \\(CHECK_NE\\(output , nullptr\\)\\) uuid.cpp:[0-9]+\\] \\(null , null\\)");
}

}  // namespace

/*
 * Pins down MemorySource's bounds: reads must lie fully inside its bytes, writes may extend them,
 * and truncation may only keep or reduce the size. A refused call returns -1, and the last test
 * shows who owns the bytes handed out.
 */
#include <gtest/gtest.h>

#include <limits>

#include "extra_info/memory_source.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

TEST(MemorySourceTest, ReadsInsideItsBytesOnly) {
  struct Case {
    int32_t length;
    uint64_t offset;
    int expected;
  };
  // An empty read is allowed at the end, offset 10, but not beyond it. In the last case offset
  // plus length wraps to 0 in 64 bits, so a plain comparison of the sum would wrongly accept it.
  const Case cases[] = {
      {4, 6, 0}, {4, 7, -1}, {0, 10, 0}, {0, 11, -1}, {-1, 0, -1}, {10, 0, 0},
      {1, std::numeric_limits<uint64_t>::max(), -1},
  };
  MemorySource source = MemoryOf(Pattern(10, 1));
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    EXPECT_EQ(source.Read(buffer, c.length, c.offset), c.expected)
        << "length " << c.length << " offset " << c.offset;
  }
}

TEST(MemorySourceTest, WritesGrowTruncatesShrink) {
  MemorySource source = MemoryOf(Pattern(10, 1));
  const Bytes three = {7, 8, 9};
  // Offset -1 means append.
  ASSERT_EQ(source.Write(three.data(), 3, -1), 0);
  EXPECT_EQ(AllBytes(&source), Concat({Pattern(10, 1), three}));
  EXPECT_EQ(source.Truncate(14), -1);
  EXPECT_EQ(source.Truncate(13), 0);
  ASSERT_EQ(source.Truncate(4), 0);
  // A write past the end leaves zeros in the gap, not the bytes cut off before.
  ASSERT_EQ(source.Write(three.data(), 3, 6), 0);
  EXPECT_EQ(AllBytes(&source), Concat({Pattern(4, 1), Bytes{0, 0}, three}));
}

TEST(MemorySourceTest, RefusesToGrowPastInt32) {
  MemorySource source = MemoryOf(Pattern(10, 1));
  const uint8_t byte = 1;
  // One byte at this offset would need a size of 2^31, one more than an int32_t holds.
  EXPECT_EQ(source.Write(&byte, 1, std::numeric_limits<int32_t>::max()), -1);
  uint64_t size = 0;
  source.GetSize(&size);
  EXPECT_EQ(size, 10u);
}

TEST(MemorySourceTest, CopyBufferHandsOutACopy) {
  MemorySource source = MemoryOf(Pattern(5, 3));
  uint8_t* copy = nullptr;
  int32_t length = -1;
  source.CopyBuffer(&copy, &length);
  ASSERT_EQ(length, 5);
  EXPECT_EQ(Bytes(copy, copy + 5), Pattern(5, 3));
  delete[] copy;

  // With no bytes there is nothing to allocate: the length becomes 0 and the caller's pointer
  // keeps its value.
  MemorySource empty(nullptr, 0);
  uint8_t sentinel = 0;
  uint8_t* untouched = &sentinel;
  empty.CopyBuffer(&untouched, &length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(untouched, &sentinel);
}

}  // namespace
}  // namespace extra_info::test

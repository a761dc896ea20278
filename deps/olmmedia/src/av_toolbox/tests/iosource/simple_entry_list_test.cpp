/*
 * Checks the list of byte ranges that records which parts of a file are held. An entry is an
 * offset and a size, and its end is exclusive. WriteData() keeps the list sorted and merges what
 * touches or overlaps, and ReadData() tells how many bytes are held without a break from an
 * offset. Append() goes round the merging and stores entries as given. Broken preconditions end
 * the process, which the death tests check by message.
 */
#include "av_toolbox/iosource/SimpleEntryList.h"

#include <gtest/gtest.h>

#include <vector>

namespace cvn {
namespace {

struct WriteCase {
  const char* name;
  std::vector<SimpleEntry> writes;
  std::vector<SimpleEntry> expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SimpleEntryListWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(SimpleEntryListWriteTest, MergesIntoSortedDisjointRanges) {
  SimpleEntryList list;
  for (const SimpleEntry& e : GetParam().writes) list.WriteData(e.offset, e.dataSize);
  const auto& expected = GetParam().expected;
  // Has to be an ASSERT: with fewer entries than expected, Get(i) below would fail its index check
  // and end the whole test program.
  ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.Get(i).offset, expected[i].offset) << i;
    EXPECT_EQ(list.Get(i).dataSize, expected[i].dataSize) << i;
  }
}

// Touching is enough to merge, as 0 + 100 meets offset 100. In BridgesThree the last write covers
// 5..45 and so reaches all three ranges, whose joint end is 40 + 10 = 50. An empty range stays as
// an entry when it stands alone, but disappears when it touches another.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleEntryListWriteTest,
    testing::Values(WriteCase{"Touching", {{0, 100}, {100, 50}}, {{0, 150}}},
                    WriteCase{"SortedApart", {{200, 10}, {0, 10}}, {{0, 10}, {200, 10}}},
                    WriteCase{"Inside", {{0, 100}, {10, 20}}, {{0, 100}}},
                    WriteCase{"Overlapping", {{50, 100}, {0, 60}}, {{0, 150}}},
                    WriteCase{"BridgesThree", {{0, 10}, {20, 10}, {40, 10}, {5, 40}}, {{0, 50}}},
                    WriteCase{"SameOffsetLonger", {{10, 5}, {10, 30}}, {{10, 30}}},
                    WriteCase{"EmptyRangeKept", {{7, 0}}, {{7, 0}}},
                    WriteCase{"EmptyRangeAbsorbed", {{0, 10}, {10, 0}}, {{0, 10}}}),
    [](const auto& info) { return info.param.name; });

struct ReadCase {
  const char* name;
  std::vector<SimpleEntry> writes;
  int64_t offset;
  int64_t wanted;
  bool found;
  // The value left in the in-out size; it is 0 whenever nothing is found.
  int64_t available;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SimpleEntryListReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SimpleEntryListReadTest, ReportsBytesHeldFromOffset) {
  SimpleEntryList list;
  for (const SimpleEntry& e : GetParam().writes) list.WriteData(e.offset, e.dataSize);
  // Goes in as the number of bytes wanted and comes back as the number held.
  int64_t size = GetParam().wanted;
  EXPECT_EQ(list.ReadData(GetParam().offset, &size), GetParam().found);
  EXPECT_EQ(size, GetParam().available);
}

// The answer is the smaller of the wanted size and the rest of the range: at 120 in 0..150, a
// request for 50 gives 30. Offset 150 is already outside. ZeroWanted shows why the result is
// separate from the size: the offset is held although 0 bytes are reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleEntryListReadTest,
    testing::Values(ReadCase{"Empty", {}, 0, 10, false, 0},
                    ReadCase{"InsideTail", {{0, 150}}, 120, 50, true, 30},
                    ReadCase{"AtEnd", {{0, 150}}, 150, 50, false, 0},
                    ReadCase{"AtStartCapped", {{0, 150}}, 0, 50, true, 50},
                    ReadCase{"BeforeFirst", {{100, 10}}, 50, 10, false, 0},
                    ReadCase{"InGap", {{0, 10}, {20, 10}}, 15, 10, false, 0},
                    ReadCase{"SecondRange", {{0, 10}, {20, 10}}, 25, 10, true, 5},
                    ReadCase{"ZeroWanted", {{0, 10}}, 5, 0, true, 0}),
    [](const auto& info) { return info.param.name; });

TEST(SimpleEntryListTest, AppendKeepsEntriesAsGivenAndSums) {
  SimpleEntryList list;
  list.Append({300, 10});
  list.Append({0, 20});
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0).offset, 300);
  // The end is offset plus size of that one entry, 0 + 20; the total adds sizes only, 10 + 20.
  EXPECT_EQ(list.EntryEnd(1), 20);
  EXPECT_EQ(list.TotalSize(), 30);
}

TEST(SimpleEntryListDeathTest, RefusesBrokenPreconditions) {
  SimpleEntryList list;
  // One entry is needed, since the messages below name a size of 1. Each death statement runs in a
  // child process, so the list here stays as it is.
  list.WriteData(0, 10);
  int64_t size = 1;
  EXPECT_DEATH(list.ReadData(-1, &size), "Check failed \\(offset >= 0\\)");
  int64_t negative = -1;
  EXPECT_DEATH(list.ReadData(0, &negative), "Check failed \\(inOutSize >= 0\\)");
  EXPECT_DEATH(list.WriteData(0, -1), "Check failed \\(dataSize >= 0\\)");
  EXPECT_DEATH(list.Get(1), "Check failed \\(index < entries_.size\\(\\)\\).* index: 1 size: 1");
  // A negative index is caught by the same upper check, because -1 compared with an unsigned size
  // turns into a huge value.
  EXPECT_DEATH(list.Get(-1), "Check failed \\(index < entries_.size\\(\\)\\).* index: -1 size: 1");
}

}  // namespace
}  // namespace cvn

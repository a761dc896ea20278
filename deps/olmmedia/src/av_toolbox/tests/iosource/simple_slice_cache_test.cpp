/*
 * Checks how byte ranges of a file are mapped onto fixed-size slices and back. SplitRange() cuts a
 * range at slice boundaries, BuildSliceList() spreads a whole list of ranges over the slices, and
 * RebuildEntryList() joins the slices into one list again. The number of slices also gives the
 * disk space counted, which ExceedsLimit() holds against a limit.
 */
#include "av_toolbox/iosource/SimpleSliceCache.h"

#include <gtest/gtest.h>

namespace cvn {
namespace {

// File bytes per slice: the 1048576 bytes of a slice file less 4. Disk space is still counted in
// full slice files.
constexpr int64_t kPayload = 1048572;

std::shared_ptr<SimpleSliceCache> MakeCache(int64_t filesize) {
  return std::make_shared<SimpleSliceCache>(
      std::make_shared<BasicMetaInfo>("http://h/v.mp4", filesize, 1));
}

struct SplitCase {
  const char* name;
  int64_t offset, size;
  // Tuples bring their own comparison and gtest printing, so whole lists can be compared in one
  // step.
  std::vector<std::tuple<int32_t, int64_t, int64_t>> pieces;  // index, offsetInSlice, size
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitRangeTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitRangeTest, CutsAlongSliceBoundaries) {
  // The 5 extra bytes give a short last slice with index 10.
  auto cache = MakeCache(10 * kPayload + 5);
  std::vector<std::tuple<int32_t, int64_t, int64_t>> got;
  for (const SlicePiece& p : cache->SplitRange(GetParam().offset, GetParam().size)) {
    got.emplace_back(p.index, p.offsetInSlice, p.size);
  }
  EXPECT_EQ(got, GetParam().pieces);
}

// AcrossOneBoundary starts 2 bytes before the end of slice 0, so its 10 bytes split into 2 and 8.
// AcrossTwo is 1 + kPayload + 1. A range that runs over the file end is shortened, 100 bytes to
// the 5 that exist, and one that starts at the end gives no pieces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRangeTest,
    testing::Values(
        SplitCase{"WholeFirstSlice", 0, kPayload, {{0, 0, kPayload}}},
        SplitCase{"AcrossOneBoundary", kPayload - 2, 10, {{0, kPayload - 2, 2}, {1, 0, 8}}},
        SplitCase{"AcrossTwo", kPayload - 1, kPayload + 2,
                  {{0, kPayload - 1, 1}, {1, 0, kPayload}, {2, 0, 1}}},
        SplitCase{"StartsOnBoundary", 3 * kPayload, 4, {{3, 0, 4}}},
        SplitCase{"ShortenedAtTheEnd", 10 * kPayload, 100, {{10, 0, 5}}},
        SplitCase{"AtTheEnd", 10 * kPayload + 5, 10, {}},
        SplitCase{"Empty", 100, 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(SimpleSliceCacheTest, BuildsSliceListsAndRebuildsTheWholeList) {
  auto cache = MakeCache(5 * kPayload);
  auto list = std::make_shared<SimpleEntryList>();
  // Crosses from slice 0 into slice 1 with 2 and 8 bytes; the next entry starts exactly at slice
  // 3, so slice 2 gets nothing.
  list->Append({kPayload - 2, 10});
  list->Append({3 * kPayload, 100});
  ASSERT_TRUE(cache->BuildSliceList(list));
  EXPECT_EQ(cache->GetSliceList(), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(cache->GetSliceEntryList(1)->Get(0).dataSize, 8);
  EXPECT_EQ(cache->GetSliceEntryList(2), nullptr);
  // Three slices in full, however few bytes each of them holds.
  EXPECT_EQ(cache->DiskSpaceSize(), 3 * 1048576);
  cache->RebuildEntryList();
  ASSERT_EQ(cache->GetEntryList()->Count(), 2);
  EXPECT_EQ(cache->GetEntryList()->Get(0).offset, kPayload - 2);
  // The parts of 2 and 8 bytes are one entry again.
  EXPECT_EQ(cache->GetEntryList()->Get(0).dataSize, 10);

  EXPECT_TRUE(cache->BuildSliceList(nullptr));  // keeps the state
  EXPECT_EQ(cache->GetSliceList().size(), 3u);
  // Unlike null, an empty list is taken as the new state and clears the slices.
  EXPECT_TRUE(cache->BuildSliceList(std::make_shared<SimpleEntryList>()));
  EXPECT_TRUE(cache->GetSliceList().empty());
}

TEST(SimpleSliceCacheTest, RefusesRangesOutsideTheFile) {
  // INT64_MAX - 1 plus 10 overflows, so adding before comparing could let it through. The last
  // range is empty but starts beyond the 1000 bytes of the file, and is refused for its offset
  // alone.
  for (SimpleEntry bad : {SimpleEntry{0, 1001}, SimpleEntry{-1, 10}, SimpleEntry{10, -5},
                          SimpleEntry{INT64_MAX - 1, 10}, SimpleEntry{1001, 0}}) {
    auto cache = MakeCache(1000);
    auto list = std::make_shared<SimpleEntryList>();
    // A good entry comes first, to show that one bad entry fails the whole list.
    list->Append({0, 10});
    list->Append(bad);
    EXPECT_FALSE(cache->BuildSliceList(list)) << bad.offset << " " << bad.dataSize;
  }
  auto cache = MakeCache(1000);
  auto outOfOrder = std::make_shared<SimpleEntryList>();
  outOfOrder->Append({500, 10});
  outOfOrder->Append({0, 10});
  EXPECT_TRUE(cache->BuildSliceList(outOfOrder));  // only reported
}

struct LimitCase {
  const char* name;
  int64_t limit;
  int32_t index;
  bool exceeds;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ExceedsLimitTest : public testing::TestWithParam<LimitCase> {};

// Three slices make 3 * 1048576 = 3145728 bytes in use. Reaching the limit is enough to refuse a
// new slice, while a limit one byte higher still admits one, although that slice then goes past
// it. A slice already present adds no file and is let through. Zero or less means no limit.
TEST_P(ExceedsLimitTest, OnlyNewSlicesPastTheLimit) {
  auto cache = MakeCache(10 * kPayload);
  // The slices hold no data here; being present is what counts as space.
  for (int32_t i : {0, 1, 2}) cache->GetOrCreateSliceEntryList(i);
  EXPECT_EQ(cache->ExceedsLimit(GetParam().limit, GetParam().index), GetParam().exceeds);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceedsLimitTest,
                         testing::Values(LimitCase{"NoLimit", 0, 5, false},
                                         LimitCase{"NegativeLimit", -1, 5, false},
                                         LimitCase{"BelowLimitNew", 3145729, 5, false},
                                         LimitCase{"AtLimitPresent", 3145728, 1, false},
                                         LimitCase{"AtLimitNew", 3145728, 3, true},
                                         LimitCase{"AboveLimitNew", 1048576, 9, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cvn

/*
 * Checks how a byte buffer manages size, capacity and ownership, and how array views refer to
 * memory they do not own. Capacity grows with headroom on append and is kept when the content
 * shrinks. Moving hands over the allocation, and broken preconditions end the process with a check
 * message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtc/array_view.h"
#include "rtc/buffer.h"

namespace {

const uint8_t kBytes[] = {1, 2, 3, 4, 5, 6};

TEST(RtcBuffer, SetAppendAndGrowWithHeadroom) {
  rtc::Buffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.data(), nullptr);
  buffer.SetData(kBytes, 4);
  EXPECT_EQ(buffer.size(), 4u);
  // The first allocation is exact; the headroom comes in only when an existing buffer has to grow.
  EXPECT_EQ(buffer.capacity(), 4u);
  buffer.AppendData(kBytes + 4, 2);
  EXPECT_EQ(buffer.size(), 6u);
  EXPECT_EQ(buffer.capacity(), 6u);  // max(6, 1.5 * 4)
  EXPECT_EQ(std::memcmp(buffer.data(), kBytes, 6), 0);
  buffer.AppendData(kBytes, 1);
  EXPECT_EQ(buffer.capacity(), 9u);  // 1.5 * 6 beats 7
  // Replacing the content with less data keeps the allocation, so the capacity stays at 9.
  buffer.SetData(kBytes + 1, 2);
  EXPECT_EQ(buffer.size(), 2u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer.capacity(), 9u);
}

TEST(RtcBuffer, SizeCapacityConstructorAndSetSize) {
  rtc::Buffer buffer(2, 10);
  EXPECT_EQ(buffer.size(), 2u);
  EXPECT_EQ(buffer.capacity(), 10u);
  // A capacity below the size is raised to the size, here from 3 to 8.
  rtc::Buffer wide(8, 3);
  EXPECT_EQ(wide.capacity(), 8u);

  rtc::Buffer grown(kBytes, 6);
  // Growing to 65542 bytes needs a new allocation, and the 6 old bytes must be carried over. The
  // added bytes are not checked.
  grown.SetSize(65536 + 6);
  EXPECT_EQ(std::memcmp(grown.data(), kBytes, 6), 0);
  grown.SetSize(3);
  EXPECT_EQ(grown.size(), 3u);
  grown.EnsureCapacity(100000);
  EXPECT_EQ(grown.capacity(), 100000u);
  // Only the first 3 bytes are compared, since the size was cut to 3 before the reallocation.
  EXPECT_EQ(std::memcmp(grown.data(), kBytes, 3), 0);
}

TEST(RtcBuffer, MoveLeavesTheSourceEmpty) {
  rtc::Buffer source(kBytes, 6);
  const uint8_t* bytes = source.data();
  rtc::Buffer target(std::move(source));
  // The same pointer proves that the allocation was handed over and not copied. The source is
  // reset to null and zero, so the bytes have one owner.
  EXPECT_EQ(target.data(), bytes);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(source.capacity(), 0u);
  EXPECT_EQ(source.data(), nullptr);
  rtc::Buffer again;
  again = std::move(target);
  EXPECT_EQ(again.data(), bytes);
  EXPECT_TRUE(target.empty());
}

TEST(RtcArrayView, ViewsOfContainersAndEmptyViews) {
  rtc::Buffer buffer(kBytes, 6);
  rtc::ArrayView<uint8_t> view(buffer);
  EXPECT_EQ(view.data(), buffer.data());
  EXPECT_EQ(view.size(), 6u);
  // Writing through the view changes the buffer itself, because a view holds only a pointer and a
  // size.
  view[5] = 60;
  EXPECT_EQ(buffer[5], 60);

  std::vector<uint8_t> vec(3, 7);
  rtc::ArrayView<const uint8_t> constView(vec);
  EXPECT_EQ(constView.size(), 3u);
  rtc::ArrayView<const uint8_t> fromMutable(view);
  EXPECT_EQ(fromMutable.data(), buffer.data());

  // A view of size 0 drops the pointer it was given, so null data and zero size go together.
  rtc::ArrayView<uint8_t> zero(buffer.data(), 0);
  EXPECT_EQ(zero.data(), nullptr);
  EXPECT_TRUE(zero.empty());
}

TEST(RtcDeathTest, BadViewsAndIndexesAreFatalChecks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Null with a size of 4 breaks that pairing of null and zero, and the constructor stops the
  // process.
  EXPECT_DEATH(rtc::ArrayView<uint8_t>(nullptr, 4),
               "Check failed \\(CHECK_EQ\\(!this->data\\(\\) , this->size\\(\\) == 0\\)\\)");
  rtc::Buffer buffer(kBytes, 2);
  // Valid indexes are 0 and 1, so 2 is the first that must fail.
  EXPECT_DEATH(buffer[2], "Check failed \\(\\(index\\) < \\(size_\\)\\)");
}

}  // namespace

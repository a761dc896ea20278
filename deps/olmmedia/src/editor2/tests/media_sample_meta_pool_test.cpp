/*
 * Checks that sample metas are recycled without carrying anything over. A test takes a meta with
 * Acquire, stores typed extras through Set, reads them back with the free getters and then drops
 * the last shared_ptr, which is what sends the meta back to its pool. The release may happen on
 * another thread, or after the test has given up its own pool handle.
 */
#include "editor2/MediaSampleMetaPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace cvn {
namespace {

using Pool = MediaSampleMetaPool;

TEST(MediaSampleMetaPool, AReturnedMetaComesBackWithItsDefaults) {
  auto pool = Pool::Create();
  MediaSampleMeta* first = nullptr;
  {
    std::shared_ptr<MediaSampleMeta> meta = pool->Acquire();
    // Kept only to compare addresses later; the meta may not be reached through it once the scope
    // ends.
    first = meta.get();
    meta->text = "a text longer than the small-string buffer";
    meta->srcTimeMs = 1200.0;
    meta->sampleTime = MediaSampleTime(0, 1200.0, 1200.0);
    meta->keyFrame = 1;
    meta->auxInt6 = 3;
    // Written straight into the map, so the reset has to clear entries that never went through
    // Set.
    meta->extras["UniqueFrameReaderId"] = 7;
    pool->Set(meta.get(), Pool::kNextPacketTs, int64_t{3003});
    pool->Set(meta.get(), Pool::kNextKeyframes, std::vector<int64_t>{1, 2});
    EXPECT_EQ(GetNextVideoPacketTs(meta), 3003);
    EXPECT_EQ(GetNextVideoKeyframes(meta), (std::vector<int64_t>{1, 2}));
  }
  std::shared_ptr<MediaSampleMeta> again = pool->Acquire();
  EXPECT_EQ(again.get(), first);  // reused
  const MediaSampleMeta fresh;
  EXPECT_EQ(again->text, fresh.text);
  EXPECT_EQ(again->srcTimeMs, fresh.srcTimeMs);
  EXPECT_EQ(again->sampleTime.index, fresh.sampleTime.index);
  EXPECT_EQ(again->keyFrame, fresh.keyFrame);
  EXPECT_EQ(again->auxInt6, fresh.auxInt6);
  EXPECT_TRUE(again->extras.empty());
  EXPECT_FALSE(GetNextVideoPacketTs(again).has_value());

  // The kept nodes carry the new values, and a value set twice is replaced.
  pool->Set(again.get(), Pool::kNextPacketTs, int64_t{1});
  pool->Set(again.get(), Pool::kNextPacketTs, int64_t{2});
  pool->Set(again.get(), Pool::kCurrentKeyframePts, int64_t{0});
  EXPECT_EQ(GetNextVideoPacketTs(again), 2);
  EXPECT_EQ(GetMetaInt64(again, "CurrentVideoKeyframePts"), 0);
  // Three Set calls but two keys: the second kNextPacketTs replaced the first, and the 0 counts as
  // a stored value.
  EXPECT_EQ(again->extras.size(), 2u);
}

TEST(MediaSampleMetaPool, ValuesAreReleasedWithTheMetaAndMetasOutliveThePool) {
  auto pool = Pool::Create();
  auto held = std::make_shared<int>(5);
  std::shared_ptr<MediaSampleMeta> meta = pool->Acquire();
  meta->extras["VideoDecoderInfo"] = held;
  pool->Set(meta.get(), Pool::kNextPacketTs, int64_t{9});
  meta.reset();
  // Only the test's own reference is left, so extras are destroyed at release and not put off
  // until the next Acquire.
  EXPECT_EQ(held.use_count(), 1);

  std::shared_ptr<MediaSampleMeta> late = pool->Acquire();
  pool->Set(late.get(), Pool::kNextPacketTs, int64_t{10});
  pool.reset();
  EXPECT_EQ(GetNextVideoPacketTs(late), 10);
  late.reset();  // returns to the pool it keeps alive, then both go
}

TEST(MediaSampleMetaPool, MetasReleasedOnOtherThreadsComeBack) {
  auto pool = Pool::Create();
  for (int round = 0; round < 50; ++round) {
    std::vector<std::shared_ptr<MediaSampleMeta>> metas;
    for (int i = 0; i < 20; ++i) {
      metas.push_back(pool->Acquire());
      pool->Set(metas.back().get(), Pool::kNextPacketTs, int64_t{i});
    }
    // Moving the vector gives the thread the last references, so the metas return from there. A
    // failed ASSERT leaves just this lambda, and the join still runs.
    std::thread consumer([moved = std::move(metas)]() mutable {
      for (auto& meta : moved) {
        ASSERT_TRUE(GetNextVideoPacketTs(meta).has_value());
        meta.reset();
      }
    });
    consumer.join();
  }
  EXPECT_TRUE(pool->Acquire()->extras.empty());
}

}  // namespace
}  // namespace cvn

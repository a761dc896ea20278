// Slot pools: Id layout, hand-out order and stale Ids.
#include <gtest/gtest.h>

#include "Resource/ResourcePool.h"
#include "Resource/ResourceSlot.h"

using namespace Kestrel;

TEST(KestrelId, LayoutAndValidity) {
  const Id invalid;
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_EQ(invalid.Value(), ~uint64_t(0));
  const Id id(3, GfxResourceType::Mesh, 7);
  // Slot 3 fills the low 16 bits, type 1 starts at bit 16 and stamp 7 at bit 32: 3 + 65536 +
  // 30064771072 = 30064836611.
  EXPECT_EQ(id.Value(), 3u | (1u << 16) | (uint64_t(7) << 32));
  EXPECT_TRUE(id.IsValid());
  // The stamp outweighs the slot in the order: slot 1 with stamp 0 sorts before slot 0 with stamp
  // 1.
  EXPECT_TRUE(Id(1, 0, 0) < Id(0, 0, 1));
}

TEST(KestrelResourcePool, FreeQueueOrderAndStamps) {
  ResourcePool<ResourceSlot> pool;
  pool.Setup(GfxResourceType::Texture, 4);
  const Id a = pool.AllocId();
  const Id b = pool.AllocId();
  EXPECT_EQ(a.SlotIndex, 0);
  EXPECT_EQ(b.SlotIndex, 1);
  EXPECT_EQ(a.UniqueStamp, 0u);
  EXPECT_EQ(b.UniqueStamp, 1u);
  // The test itself writes each Id into its slot before one is given back.
  for (const Id& id : {a, b}) pool.SlotAt(id)->Id = id;
  pool.Unassign(a);
  const Id c = pool.AllocId(), d = pool.AllocId(), e = pool.AllocId();
  // The freed slot 0 queues up behind the untouched slots 2 and 3, while the stamps simply count
  // on through 2, 3 and 4.
  EXPECT_EQ(c.SlotIndex, 2);
  EXPECT_EQ(d.SlotIndex, 3);
  EXPECT_EQ(e.SlotIndex, 0);
  EXPECT_EQ(c.UniqueStamp, 2u);
  EXPECT_EQ(d.UniqueStamp, 3u);
  EXPECT_EQ(e.UniqueStamp, 4u);
  EXPECT_EQ(pool.NumFreeSlots(), 0);
}

TEST(KestrelResourcePool, StaleIdsMatchNothing) {
  ResourcePool<ResourceSlot> pool;
  // A single slot forces the second allocation to reuse slot 0, so the old and new Ids differ only
  // in their stamp.
  pool.Setup(GfxResourceType::Mesh, 1);
  const Id old = pool.AllocId();
  pool.SlotAt(old)->Id = old;
  pool.UpdateState(old, ResourceState::Valid);
  EXPECT_NE(pool.Lookup(old), nullptr);
  pool.Unassign(old);
  const Id now = pool.AllocId();
  pool.SlotAt(now)->Id = now;
  pool.UpdateState(now, ResourceState::Valid);
  EXPECT_EQ(pool.QueryState(old).State, ResourceState::InvalidState);
  EXPECT_EQ(pool.Lookup(old), nullptr);
  testing::internal::CaptureStdout();
  pool.Unassign(old);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ResourcePool::Unassign(): id not in pool (type: '1', slot: '0')\n");
  // Releasing the stale Id only logged; the slot's present owner is still found.
  EXPECT_NE(pool.Lookup(now), nullptr);
  pool.Update();
  pool.Update();
  // Each Update ages the state by one frame.
  EXPECT_EQ(pool.QueryState(now).StateAge, 2);
  const ResourcePoolInfo info = pool.QueryPoolInfo();
  EXPECT_EQ(info.NumSlotsByState[ResourceState::Valid], 1);
  EXPECT_EQ(info.NumUsedSlots, 1);
}

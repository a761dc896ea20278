/*
 * Checks how the unit list inserts, refuses and removes units, and what its signals report
 * meanwhile. Signal spies record the emitted indexes, and log captures tell apart the reasons for
 * a refusal.
 */
#include "model/repair_unit_list.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/single_file_video_repair_unit.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

std::shared_ptr<BaseRepairUnit> NewUnit() {
  return std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>());
}

TEST(RepairUnitListTest, AddAtIndexes) {
  RepairUnitList list;
  QSignalSpy added(&list, &RepairUnitList::unitAdded);
  auto a = NewUnit(), b = NewUnit(), c = NewUnit();
  EXPECT_TRUE(list.AddUnit(a, -1));
  EXPECT_TRUE(list.AddUnit(b, 1));  // index == size appends
  // Inserting at the front shifts the others, which gives c, a, b. The signals keep the index
  // valid at their own insertion: 0, 1, 0.
  EXPECT_TRUE(list.AddUnit(c, 0));
  ASSERT_EQ(added.count(), 3);
  EXPECT_EQ(added.at(0).at(0).toInt(), 0);
  EXPECT_EQ(added.at(1).at(0).toInt(), 1);
  EXPECT_EQ(added.at(2).at(0).toInt(), 0);
  EXPECT_EQ(list.Units(), (std::vector<std::shared_ptr<BaseRepairUnit>>{c, a, b}));
}

TEST(RepairUnitListTest, RefusedInputChangesNothing) {
  RepairUnitList list;
  ASSERT_TRUE(list.AddUnit(NewUnit()));
  // The spies start after the setup add, so the zero counts at the end cover just the refused
  // calls.
  QSignalSpy added(&list, &RepairUnitList::unitAdded);
  QSignalSpy removed(&list, &RepairUnitList::beforeUnitRemove);
  {
    testing::LogCapture log;
    EXPECT_FALSE(list.AddUnit(NewUnit(), 2));
    EXPECT_TRUE(log.Contains("index is invalid, index: 2, size is 2"));
  }
  {
    testing::LogCapture log;
    EXPECT_FALSE(list.AddUnit(nullptr));
    EXPECT_TRUE(log.Contains("cannot add null"));
  }
  {
    testing::LogCapture log;
    EXPECT_FALSE(list.RemoveUnit(1));
    EXPECT_EQ(list.GetUnit(-1), nullptr);
    EXPECT_EQ(list.GetUnit(1), nullptr);
    // One message comes from RemoveUnit and two from GetUnit: with one unit, 0 is the sole valid
    // index.
    EXPECT_EQ(log.Count("size is 1"), 3u);
  }
  {
    testing::LogCapture log;
    EXPECT_FALSE(list.RemoveUnit(NewUnit()));
    EXPECT_TRUE(log.Contains("cannot found unit"));
  }
  {
    testing::LogCapture log;
    // Removing a null unit reports success and logs it, unlike removing a unit the list doesn't
    // hold. The spelled-out type selects the overload that takes a unit.
    EXPECT_TRUE(list.RemoveUnit(std::shared_ptr<BaseRepairUnit>()));
    EXPECT_TRUE(log.Contains("remove null"));
  }
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_EQ(added.count(), 0);
  EXPECT_EQ(removed.count(), 0);
}

TEST(RepairUnitListTest, RemoveAnnouncesWhileTheUnitIsStillThere) {
  RepairUnitList list;
  auto unit = NewUnit();
  ASSERT_TRUE(list.AddUnit(unit));
  std::shared_ptr<BaseRepairUnit> seen;
  // The slot looks the unit up during the signal. If the list erased before emitting, the lookup
  // could not return this unit.
  QObject::connect(&list, &RepairUnitList::beforeUnitRemove,
                   [&](int index) { seen = list.GetUnit(index); });
  EXPECT_TRUE(list.RemoveUnit(unit));
  EXPECT_EQ(seen, unit);
  EXPECT_EQ(list.Size(), 0u);
}

}  // namespace
}  // namespace repair

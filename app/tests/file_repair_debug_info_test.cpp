// The debug panel's mirror of a repair job's step progresses.
#include "file_repair_debug_info.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "file_repair/file_repair.h"

namespace repair {
namespace {

TEST(FileRepairDebugInfo, FollowsOneJobAtATime) {
  FileRepair first;
  FileRepair second;
  FileRepairDebugInfo info;
  info.SetFileRepair(&first);
  emit first.mp4ProgressChanged(0.5);
  emit first.stabProgressChanged(0.25);
  EXPECT_DOUBLE_EQ(info.GetMp4Progress(), 0.5);
  EXPECT_DOUBLE_EQ(info.GetStabProgress(), 0.25);

  // Made only now, so the spies count what the switch to the second job announces.
  QSignalSpy mp4(&info, &FileRepairDebugInfo::mp4ProgressChanged);
  QSignalSpy exported(&info, &FileRepairDebugInfo::exportProgressChanged);
  QSignalSpy stab(&info, &FileRepairDebugInfo::stabProgressChanged);
  info.SetFileRepair(&second);
  // Values reset to 0, announced only where they were not 0 already.
  EXPECT_EQ(mp4.count(), 1);
  EXPECT_EQ(exported.count(), 0);
  EXPECT_EQ(stab.count(), 1);
  // The first job is no longer listened to, so its 0.9 leaves the 0 in place.
  emit first.mp4ProgressChanged(0.9);
  EXPECT_DOUBLE_EQ(info.GetMp4Progress(), 0);

  emit second.exportProgressChanged(0.3);
  emit second.repairFinished(true);
  // A finished job is let go as well: 0.8 does not arrive and 0.3 stays.
  emit second.exportProgressChanged(0.8);
  EXPECT_DOUBLE_EQ(info.GetExportProgress(), 0.3);
}

TEST(FileRepairDebugInfo, WritesNotifyOnChangeAndAlwaysForNaN) {
  FileRepairDebugInfo info;
  QSignalSpy mp4(&info, &FileRepairDebugInfo::mp4ProgressChanged);
  info.SetMp4Progress(0);
  info.SetMp4Progress(0.4);
  info.SetMp4Progress(0.4);
  info.SetMp4Progress(std::nan(""));
  info.SetMp4Progress(std::nan(""));
  // The 0 is the value at the start and the second 0.4 repeats the first, so neither notifies. NaN
  // differs from itself, so both do: 1 + 2 = 3.
  EXPECT_EQ(mp4.count(), 3);
}

}  // namespace
}  // namespace repair

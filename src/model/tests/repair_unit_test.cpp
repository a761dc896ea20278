/*
 * Covers the repair units and their file records: defaults, change signals, path building, choice
 * of reference metadata and moves between threads. Real metadata comes from small recordings that
 * a helper writes to a test directory and reads back, so camera lookup runs on actual files. One
 * test fixes the order of properties and signals, which makes reordering the class declaration a
 * visible break.
 */
#include "model/base_repair_unit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>
#include <cmath>
#include <future>

#include "model/dual_file_video_repair_unit.h"
#include "model/single_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "model/testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// Metadata of a camera file whose camera is known (or not).
std::shared_ptr<BaseMetaData> MetaOfCamera(const char* camera) {
  testing::EnsureApp();
  // One environment serves all calls and lives until the process ends. Initialising a local static
  // is thread-safe, which matters because one test calls this helper from a worker thread.
  static const testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.width = 640;
  recording.height = 320;
  recording.camera = camera;
  // The camera name without its spaces becomes part of the file name, so different cameras don't
  // overwrite each other's recording: "Some Phone" gives VID_SomePhone.mp4.
  const QString path = env.Path(QString("VID_%1.mp4").arg(QString(camera).remove(' ')));
  EXPECT_TRUE(testing::WriteCameraRecording(path, recording)) << camera;
  return MetaDataHelper::CreateMetaData(path);
}

std::shared_ptr<RepairFileInfo> Record(const QString& name, std::shared_ptr<BaseMetaData> refer = {}) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir("/d");
  info->SetFileName(name);
  info->SetRepairReferMeta(refer);
  return info;
}

TEST(RepairUnitTest, InitialValues) {
  BaseRepairUnit unit;
  EXPECT_EQ(unit.GetType(), BaseRepairUnit::Type::Invalid);
  EXPECT_EQ(unit.GetStatus(), BaseRepairUnit::Status::UnRepair);
  EXPECT_TRUE(unit.GetEnableStab());
  // QString tells null from empty; an unfinished unit must hold an empty string that is not null.
  EXPECT_FALSE(unit.GetRepairCompleteTime().isNull());
  EXPECT_TRUE(unit.GetRepairCompleteTime().isEmpty());

  auto info = std::make_shared<RepairFileInfo>();
  SingleFileVideoRepairUnit single(info);
  DualFileVideoRepairUnit dual(info, nullptr);
  EXPECT_EQ(single.GetType(), BaseRepairUnit::Type::SingleFileVideo);
  EXPECT_EQ(single.GetRepairInfo(), info);
  EXPECT_EQ(dual.GetType(), BaseRepairUnit::Type::DualFileVideo);
  EXPECT_FALSE(dual.HasDualRepairInfo());
  // Both temporaries live until the end of the full expression, so this compares the ids of two
  // records that exist at the same time.
  EXPECT_NE(RepairFileInfo().GetThumbnailId(), RepairFileInfo().GetThumbnailId());
  EXPECT_EQ(info->GetType(), RepairFileInfo::Type::Video);
}

// QML, the JSON form and signal connections by index rely on this order.
TEST(RepairUnitTest, PropertiesAndSignalsKeepTheirIndexes) {
  const char* const properties[] = {
      "type", "status", "enableStab", "repairError", "repairProgress", "repairCompleteTime",
      "saveStatus", "saveProgress", "saveError", "predictRenderType", "realRenderType", "repairInfo",
      "outputFile", "repairFinishstableMeta", "outputFileSize", "outputFileWidth", "outputFileHeight",
      "outputFileDuration"};
  const QMetaObject& meta = BaseRepairUnit::staticMetaObject;
  // The offset skips properties inherited from the base class, so index 0 is the first one this
  // class declares.
  const int first_property = meta.propertyOffset();
  int first_signal = -1;
  // Takes the first signal the class itself declares; the loop ends as soon as the index is no
  // longer negative.
  for (int i = meta.methodOffset(); i < meta.methodCount() && first_signal < 0; ++i) {
    if (meta.method(i).methodType() == QMetaMethod::Signal) first_signal = i;
  }
  // Signal i must belong to property i: index 3 pairs repairError with repairErrorChanged. A new
  // property therefore has to go after the existing ones, with its signal in the matching place.
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(properties[i]);
    EXPECT_STREQ(meta.property(first_property + i).name(), properties[i]);
    EXPECT_EQ(meta.method(first_signal + i).name(), QByteArray(properties[i]) + "Changed");
  }
  EXPECT_EQ(meta.method(first_signal + 18).name(), "stopSaveThread");
  EXPECT_EQ(meta.method(first_signal + 19).name(), "stopRepairThread");
}

TEST(RepairUnitTest, SettersEmitOnlyOnChange) {
  BaseRepairUnit unit;
  QSignalSpy progress(&unit, &BaseRepairUnit::repairProgressChanged);
  // Zero is already the initial value, so this call stays silent; of the three calls, just the
  // first 5 emits.
  unit.SetRepairProgress(0);
  unit.SetRepairProgress(5);
  unit.SetRepairProgress(5);
  ASSERT_EQ(progress.count(), 1);
  EXPECT_EQ(progress.at(0).at(0).toInt(), 5);

  QSignalSpy duration(&unit, &BaseRepairUnit::outputFileDurationChanged);
  // NaN compares unequal even to itself, so each of these calls counts as a change.
  unit.SetOutputFileDuration(NAN);
  unit.SetOutputFileDuration(NAN);
  EXPECT_EQ(duration.count(), 2);

  QSignalSpy info_changed(&unit, &BaseRepairUnit::repairInfoChanged);
  auto info = std::make_shared<RepairFileInfo>();
  unit.SetRepairInfo(info);
  // A second shared pointer to the same record is no change, because the pointers are compared and
  // not the contents; the separate record set next does emit.
  unit.SetRepairInfo(std::shared_ptr<RepairFileInfo>(info));
  unit.SetRepairInfo(std::make_shared<RepairFileInfo>());
  EXPECT_EQ(info_changed.count(), 2);
}

// The path is empty when both parts are empty; otherwise directory and name are joined by a slash,
// even if one of them is missing.
TEST(RepairUnitTest, FilePathRule) {
  RepairFileInfo info;
  EXPECT_TRUE(info.GetFilePath().isEmpty());
  info.SetFileName("a.mp4");
  EXPECT_EQ(info.GetFilePath(), "/a.mp4");
  info.SetDir("/x");
  EXPECT_EQ(info.GetFilePath(), "/x/a.mp4");
  info.SetFileName("");
  EXPECT_EQ(info.GetFilePath(), "/x/");
}

TEST(RepairUnitTest, FileRecordsOfUnits) {
  auto first = Record("a.mp4");
  DualFileVideoRepairUnit dual(first, nullptr);
  // A missing second record is left out of the list, but a missing first one stays in as a null
  // entry, as the single-file unit below shows. Callers must therefore check entries for null.
  EXPECT_EQ(dual.GetRepairFileInfos().size(), 1u);
  auto second = Record("b.mp4");
  dual.SetDualRepairInfo(second);
  EXPECT_EQ(dual.GetRepairFileInfos(), (std::vector<std::shared_ptr<RepairFileInfo>>{first, second}));
  SingleFileVideoRepairUnit single(nullptr);
  const auto records = single.GetRepairFileInfos();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], nullptr);
}

TEST(RepairUnitTest, ReferMetaSkipsUnnamedRecordsAndUnknownCameras) {
  const auto known = MetaOfCamera("Corvana SOLO X2");
  const auto unknown = MetaOfCamera("Some Phone");
  // The cases below mean something only if one camera is recognised and the other is not, so this
  // is asserted first.
  ASSERT_TRUE(known->GetCameraModel());
  ASSERT_FALSE(unknown->GetCameraModel());

  DualFileVideoRepairUnit none(Record("a", unknown), Record("b", nullptr));
  EXPECT_EQ(none.GetReferMeta(), nullptr);
  // The first record has usable metadata but no file name, so it is passed over, and the second
  // fails on its unknown camera.
  DualFileVideoRepairUnit unnamed(Record("", known), Record("b", unknown));
  EXPECT_EQ(unnamed.GetReferMeta(), nullptr);
  DualFileVideoRepairUnit second(Record("a", unknown), Record("b", known));
  EXPECT_EQ(second.GetReferMeta(), known);
}

TEST(RepairUnitTest, MoveAllToThreadTakesRecordsAndMetadata) {
  testing::EnsureApp();
  QThread* gui = QThread::currentThread();
  // Made on a worker, as the loading task makes them, then handed over.
  auto unit = std::async(std::launch::async, [gui] {
                std::shared_ptr<BaseRepairUnit> made = std::make_shared<DualFileVideoRepairUnit>(
                    Record("a", MetaOfCamera("Corvana SOLO")), Record("b"));
                // Qt lets an object be moved only from the thread it currently lives in, so the
                // worker has to push the unit over before it returns; the receiving thread could
                // not pull it.
                made->MoveAllToThread(gui);
                return made;
              }).get();
  EXPECT_EQ(unit->thread(), gui);
  for (const auto& info : unit->GetRepairFileInfos()) {
    EXPECT_EQ(info->thread(), gui);
    // The second record was made without reference metadata, hence the guard.
    if (info->GetRepairReferMeta()) EXPECT_EQ(info->GetRepairReferMeta()->thread(), gui);
  }
}

}  // namespace
}  // namespace repair

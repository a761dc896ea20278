// The footage view model: rows and roles, the two views, importing, reference
// and second-lens files, the repair queue and saving.
#include "footage_view_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app_test_support.h"
#include "cover_service.h"
#include "data_report/report.h"
#include "file_exporter/file_exporter.h"
#include "file_repair/file_repair.h"
#include "file_repair_debug_info.h"
#include "Source/camera_name.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/repair_unit_list.h"
#include "model/single_file_video_repair_unit.h"
#include "model/testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using salvora_test::FakeEngineControl;
using Status = BaseRepairUnit::Status;
using SaveStatus = BaseRepairUnit::SaveStatus;

// Reference metadata of a known camera with the given image layout (2 a
// two-lens panorama, 6 a single fisheye); it makes a unit heavy when its
// stabilisation is on.
class CameraMeta : public BaseMetaData {
 public:
  // Fills the inherited fields directly and reads nothing from the path, so a test can name a
  // reference file that does not exist. The metadata counts as valid from the start.
  CameraMeta(const QString& path, int layout) : BaseMetaData(path) {
    valid_ = true;
    image_layout_ = layout;
    camera_model_ = olmrender::FindCameraName("Corvana SOLO X2");
  }
  // Left empty so that a call to it cannot replace the values the constructor set.
  void Init() override {}
};

using salvora_test::EnsureReference;
using salvora_test::HealthyRecording;
using salvora_test::Record;

// Base of the view model tests. Tests put units into the shared list, act through the view model
// and then look at the units or the rows. No real repair engine runs: a repair stays open in the
// fake engine until the test finishes it by the path of its damaged file, which lets a test look
// at the states in between.
class FootageViewModelTest : public ::testing::Test {
 protected:
  // Runs before each test and puts the engine control and the settings, which both outlive a
  // single test, into a known state. The engine and the settings come before the model, so the
  // model is built on top of them. A limit of one repair makes the queue's steps predictable;
  // tests that need more raise it themselves, and the next SetUp brings it back to one.
  void SetUp() override {
    salvora_test::InstallFakeEngine();
    FakeEngineControl::Get().Reset();
    settings_ = GlobalSettings::Instance();
    settings_->SetConcurrencyCount(1);
    settings_->SetEnableStabDefault(true);
    settings_->SetEnableThumbnail(true);
    settings_->SetNotRemindMissPopup(true);
    // The folder is named after the running test, so files of one test do not turn up as partners
    // or clashes in another.
    dir_ = salvora_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    list_ = std::make_shared<RepairUnitList>();
    vm_ = std::make_unique<FootageViewModel>(list_, std::make_shared<Report>(), settings_);
  }

  // Also runs after the test that calls Shutdown itself, so Shutdown has to bear a second call on
  // the same model.
  void TearDown() override {
    // Lets every job still waiting in the fake engine end before the model goes.
    vm_->Shutdown();
  }

  // A single-file unit with a damaged file and a reference.
  std::shared_ptr<BaseRepairUnit> AddSingle(const QString& name, bool with_refer = true, bool heavy = false) {
    // Without a reference the record gets an empty path, which is how tests build a unit that
    // fails before its job starts. With one, "a.mp4" gets "ref-a.mp4" in the same folder.
    auto info = Record(dir_, name, with_refer ? dir_ + "/ref-" + name : QString());
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    // Set in both cases, so a light unit does not depend on what a new unit has by default. Being
    // heavy takes the switch and the camera metadata together, hence the next step for heavy
    // units.
    unit->SetEnableStab(heavy);
    if (heavy) info->SetRepairReferMeta(std::make_shared<CameraMeta>(info->GetReferFile(), 6));
    // The unit joins the list last, when its switch and metadata are in place, so its row is built
    // from the finished unit. Units are appended, so the row number is the number of units added
    // before it.
    list_->AddUnit(unit);
    return unit;
  }

  // The fake engine tells its jobs apart by this path. Two units of one test that are to be
  // repaired therefore need different file names.
  std::string Damaged(const std::shared_ptr<BaseRepairUnit>& unit) const {
    return unit->GetRepairInfo()->GetFilePath().toStdString();
  }

  // The row is one of the whole model, not of the pending or repaired view, which number their
  // rows on their own. The row must exist, as the item is used unchecked.
  QVariant Role(int row, int role) const { return vm_->item(row)->data(role); }

  // Waits for a status that a job's end brings about later. It returns false once the time is up,
  // so callers wrap it in an assertion rather than going on with a unit in the wrong state.
  bool WaitStatus(const std::shared_ptr<BaseRepairUnit>& unit, Status status, int ms = 5000) {
    return repair::testing::WaitFor([&]() { return unit->GetStatus() == status; }, ms);
  }

  // A unit's status is Repairing as soon as the queue starts it, which can be before its job has
  // reached the engine. Tests wait for this before they call Finish, so that there is a running
  // job to finish.
  bool WaitStarted(const std::shared_ptr<BaseRepairUnit>& unit, int ms = 5000) {
    return repair::testing::WaitFor([&]() { return FakeEngineControl::Get().IsRunning(Damaged(unit)); }, ms);
  }

  // Borrowed from GlobalSettings::Instance() and not deleted here. Its values carry over from one
  // test to the next, which is why SetUp writes the ones the tests rely on.
  GlobalSettings* settings_ = nullptr;
  QString dir_;
  // Shared with the view model: a unit added or removed here shows up as a row there. It is
  // declared before the model, so the model is destroyed first.
  std::shared_ptr<RepairUnitList> list_;
  std::unique_ptr<FootageViewModel> vm_;
};

// Rows and roles.

TEST_F(FootageViewModelTest, RolesMirrorTheUnitsAndFollowTheirChanges) {
  // The three units end up in another order than they were added. The single unit starts as row 0
  // and the dual one as row 1; the camera unit is then inserted at index 0, so the single unit
  // becomes row 1 and the dual one row 2.
  auto single = AddSingle("VID_20230101_120000_00_001.mp4");
  single->GetRepairInfo()->SetWidth(1920);
  auto dual_info = Record(dir_, "clip.mp4");
  auto dual = std::make_shared<DualFileVideoRepairUnit>(dual_info, nullptr);
  list_->AddUnit(dual);
  auto camera = std::make_shared<DualFileVideoRepairUnit>(Record(dir_, "VID_20230101_120000_00_001.cvnv"), nullptr);
  list_->AddUnit(camera, 0);

  ASSERT_EQ(vm_->rowCount(), 3);
  EXPECT_EQ(Role(0, FootageViewModel::kNameRole).toString(), "VID_20230101_120000_00_001.cvnv");
  // Neither of the two dual units has a second lens file, so the name makes the difference: the
  // camera's name pattern is recognised, "clip.mp4" is not.
  EXPECT_FALSE(Role(0, FootageViewModel::kIsUnknownVideoRole).toBool());
  EXPECT_TRUE(Role(2, FootageViewModel::kDualSupportRole).toBool());
  EXPECT_TRUE(Role(2, FootageViewModel::kIsUnknownVideoRole).toBool());
  // The single unit's row has no second lens: empty texts and int 0.
  EXPECT_FALSE(Role(1, FootageViewModel::kDualSupportRole).toBool());
  EXPECT_EQ(Role(1, FootageViewModel::kDualPathRole).toString(), "");
  // The type is checked besides the value because toInt() on an invalid variant gives 0 as well,
  // which would hide a role that was never filled.
  EXPECT_EQ(Role(1, FootageViewModel::kDualWidthRole).type(), QVariant::Int);
  EXPECT_EQ(Role(1, FootageViewModel::kDualWidthRole).toInt(), 0);
  EXPECT_EQ(Role(1, FootageViewModel::kPathRole).toString(), dir_ + "/VID_20230101_120000_00_001.mp4");
  // Rows follow the unit's later changes, one dataChanged per changed role.
  QSignalSpy changed(vm_.get(), &QAbstractItemModel::dataChanged);
  single->SetRepairProgress(40);
  EXPECT_EQ(Role(1, FootageViewModel::kProgressRole).toInt(), 40);
  // Taken as the base for the next check. The first change may tell about more than one role, so
  // only a lower bound is asserted for it.
  const int after_first = changed.count();
  EXPECT_GE(after_first, 1);
  vm_->item(1)->setData(40, FootageViewModel::kProgressRole);  // the same value: nothing to tell
  EXPECT_EQ(changed.count(), after_first);
  // The change is made on the file record, not on the unit, so the row has to follow both. Setting
  // the path directly skips the check that addReferFile makes, so the file need not exist.
  single->GetRepairInfo()->SetReferFile("/x/ref.mp4");
  EXPECT_EQ(Role(1, FootageViewModel::kReferPathRole).toString(), "/x/ref.mp4");
  // This record did not exist when the row was built. The row has to take over the values of a
  // second-lens record that is set later.
  dual->SetDualRepairInfo(Record(dir_, "clip2.mp4"));
  EXPECT_EQ(Role(2, FootageViewModel::kDualNameRole).toString(), "clip2.mp4");
  // Removing from the list removes the row at that index.
  list_->RemoveUnit(0);
  ASSERT_EQ(vm_->rowCount(), 2);
  EXPECT_EQ(Role(0, FootageViewModel::kNameRole).toString(), "VID_20230101_120000_00_001.mp4");
}

// The role numbers are written out on purpose, so that a role inserted in the middle, which would
// shift the ones after it, is noticed here. From 257 to 294 there are 38 numbers; with 288 left
// out, 37 names remain, the size checked at the end.
TEST_F(FootageViewModelTest, RoleNamesStopBeforeTheSortKey) {
  const auto names = vm_->roleNames();
  EXPECT_EQ(names.value(257), "name");
  EXPECT_EQ(names.value(277), "status");
  EXPECT_EQ(names.value(287), "debugInfo");
  EXPECT_FALSE(names.contains(288));
  EXPECT_EQ(names.value(289), "savedFiles");
  EXPECT_EQ(names.value(291), "repairFailureReason");
  EXPECT_EQ(names.value(294), "repairStep");
  EXPECT_EQ(names.size(), 37);
}

// Fractions are cut off, not rounded: 59.99 stays at 59 seconds. 3725.9 is one hour (3600), two
// minutes (120) and 5 whole seconds. 90000 seconds are 25 hours, and the hours start again after
// 24, which gives 01:00:00.
TEST(FootageViewModelDuration, WholeSecondsAsHoursMinutesSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"}, {59.99, "00:00:59"}, {3725.9, "01:02:05"}, {90000, "01:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(FootageViewModel::FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST_F(FootageViewModelTest, RowsMoveToTheRepairedViewLatestFirst) {
  auto first = AddSingle("a.mp4");
  auto second = AddSingle("b.mp4");
  auto* pending = vm_->GetUnSuccessRepairFileList();
  auto* repaired = vm_->GetSuccessRepairFileList();
  ASSERT_EQ(pending->rowCount(), 2);
  // The completion time is set before the status, so the row already has its sort key when the
  // status moves it to the repaired view.
  first->SetRepairCompleteTime("2023-01-01 10:00:00");
  first->SetStatus(Status::RepairSuccess);
  second->SetRepairCompleteTime("2023-01-02 10:00:00");
  second->SetStatus(Status::RepairSuccess);
  EXPECT_EQ(pending->rowCount(), 0);
  ASSERT_EQ(repaired->rowCount(), 2);
  EXPECT_EQ(repaired->index(0, 0).data(FootageViewModel::kNameRole).toString(), "b.mp4");
  // The argument counts rows of the repaired view. There "b.mp4", completed a day later, is row 0,
  // so row 1 is the first unit, although that one is row 0 of the list.
  EXPECT_EQ(vm_->UnitOfRepairedRow(1), first);
}

TEST_F(FootageViewModelTest, InDebugModeEachRowCarriesItsJobsProgress) {
  QSettings file(settings_->GetSettingsDir() + "/startup.ini", QSettings::IniFormat);
  // Written after the model was built but before the row is added, so the switch has to be read
  // when a row is made. This goes through a second QSettings object on the same file, whose values
  // Qt shares within the process.
  file.setValue("ui/debug", true);
  auto unit = AddSingle("a.mp4");
  auto* info = qobject_cast<FileRepairDebugInfo*>(Role(0, FootageViewModel::kDebugInfoRole).value<QObject*>());
  ASSERT_TRUE(info);
  // A QPointer turns null when its object is destroyed. That allows asking after the removal
  // whether the object is gone, which the plain pointer could not answer.
  const QPointer<FileRepairDebugInfo> watched(info);
  vm_->startRepair(0);
  ASSERT_TRUE(WaitStarted(unit));
  FakeEngineControl::Get().Finish(Damaged(unit));
  ASSERT_TRUE(WaitStatus(unit, Status::RepairSuccess));
  EXPECT_DOUBLE_EQ(info->GetMp4Progress(), 1.0);
  list_->RemoveUnit(0);
  EXPECT_TRUE(watched.isNull());  // the row's debug object goes with the row
  // The setting lives in a file that outlasts this test, so it is switched off again for the tests
  // that follow.
  file.setValue("ui/debug", false);
}

// Importing and removing.

class FootageImportTest : public FootageViewModelTest {
 protected:
  // Imports files and waits until at least one unit has arrived. It returns false when the list
  // does not grow, so paths that give no unit are passed to addUnits directly instead. It stops
  // waiting at the first growth; a test that expects several units waits for the full count
  // itself.
  bool Import(const QStringList& paths) {
    // The spy has to exist before addUnits, or a quick import could emit its signal with nobody
    // counting.
    QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
    const int before = list_->Size();
    vm_->addUnits(paths);
    // The task emits from its own thread, possibly before a wait could start.
    if (!repair::testing::WaitFor([&]() { return finished.count() > 0; }, 20000)) return false;
    // The units arrive with a queued call right after the task ends.
    return repair::testing::WaitFor([&]() { return static_cast<int>(list_->Size()) > before; }, 5000);
  }
};

TEST_F(FootageImportTest, PairedLensFilesBecomeOneDualUnit) {
  const QString a = dir_ + "/VID_20230101_120000_00_001.cvnv";
  const QString b = dir_ + "/VID_20230101_120000_10_001.cvnv";
  ASSERT_TRUE(salvora_test::MakeVideo(a, 320, 160));
  ASSERT_TRUE(salvora_test::MakeVideo(b, 320, 160));
  QSignalSpy total(vm_.get(), &FootageViewModel::loadingTotalChanged);
  ASSERT_TRUE(Import({a, b}));
  ASSERT_EQ(list_->Size(), 1u);
  auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnit(0));
  ASSERT_TRUE(dual);
  ASSERT_TRUE(dual->GetDualRepairInfo());
  EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), b);
  // The loading total counts files, here 2, while the list counts units, here 1.
  EXPECT_EQ(vm_->GetLoadingTotal(), 2);
  EXPECT_TRUE(dual->GetEnableStab());  // the default of newly loaded dual units
  EXPECT_TRUE(vm_->IsInFootageSet(a));
  EXPECT_TRUE(vm_->IsInFootageSet(b));
}

// The stabilisation switch of a loaded dual-file unit takes the default
// unless the footage's own camera data rules the stabilisation out: then it
// is off and not offered.
TEST_F(FootageImportTest, TheStabilisationIsNotOfferedWhereTheOwnCameraDataRulesItOut) {
  // The two recordings differ only in the trailer with the camera data. Same size and same camera
  // name elsewhere means that a different outcome can come only from that data.
  testing::CameraRecording flat;  // an action camera's square recording
  flat.width = 1080;
  flat.height = 1080;
  flat.camera = "Corvana Dart 3";
  testing::CameraRecording plain = flat;  // the same without camera data
  plain.trailer = false;
  const struct {
    const char* name;
    // A reference to the recordings above, so they have to stay alive as long as the table does.
    const testing::CameraRecording& recording;
    bool offered;
  } cases[] = {{"action.mp4", flat, false}, {"square.mp4", plain, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir_ + "/" + c.name;
    ASSERT_TRUE(testing::WriteCameraRecording(path, c.recording));
    // Units of earlier cases stay in the list, so the old size is the index and the row of the
    // unit that this import adds.
    const size_t before = list_->Size();
    ASSERT_TRUE(Import({path}));
    const auto unit = list_->GetUnit(static_cast<int>(before));
    ASSERT_EQ(unit->GetType(), BaseRepairUnit::Type::DualFileVideo);
    EXPECT_EQ(unit->GetEnableStab(), c.offered);
    EXPECT_EQ(Role(static_cast<int>(before), FootageViewModel::kStabOfferedRole).toBool(), c.offered);
  }
}

// Every file given to the window, alone or in a batch, becomes a card or is
// answered with the unsupported-type warning: none is dropped in silence.
TEST_F(FootageImportTest, EveryFileBecomesACardOrGetsTheWarning) {
  // Six of the nine files are taken and three are refused. Upper-case extensions are among the
  // taken ones, so the extension must be compared without regard to case.
  const struct {
    const char* name;
    bool taken;
  } cases[] = {{"VID_20230101_120000_00_001.mp4", true}, {"VID_20230101_120100_00_002.MP4", true},
               {"clip.mov", true},
               {"CLIP2.MOV", true},
               {"VID_20230101_120200_00_003.cvnv", true},
               {"LRV_20230101_120300_01_004.lrv", true},
               {"photo.jpg", false},
               {"notes.txt", false},
               {"gone.mp4", false}};  // chosen, then removed before it was taken in
  QStringList all;
  size_t taken = 0;
  for (const auto& c : cases) {
    const QString path = dir_ + "/" + c.name;
    // This one is never written to disk, so its path leads nowhere when it is handed over, as with
    // a file that has just been deleted.
    if (QString(c.name) != "gone.mp4") {
      ASSERT_TRUE(c.taken ? salvora_test::MakeVideo(path) : salvora_test::WriteBytes(path, "no video"));
    }
    all << path;
    taken += c.taken;
  }
  // Looks through all file records of each unit, so a file that came in as a second lens counts as
  // having a card too. The slot of a missing second lens can be null, hence the check before the
  // path is read.
  const auto has_card = [&](const QString& path) {
    for (const auto& unit : list_->Units()) {
      for (const auto& info : unit->GetRepairFileInfos())
        if (info && info->GetFilePath() == path) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir_ + "/" + c.name;
    QSignalSpy warned(vm_.get(), &FootageViewModel::openUnSuppourTypeEndPopupSignal);
    if (c.taken) {
      ASSERT_TRUE(Import({path}));
    } else {
      // Import cannot be used here, since it waits for a unit that will not come. The warning is
      // counted right after the call returns, so a refusal has to be reported within addUnits.
      vm_->addUnits({path});
    }
    EXPECT_EQ(has_card(path), c.taken);
    EXPECT_EQ(warned.count(), c.taken ? 0 : 1);
    // Frees the path again. Without this the batch below would meet files that are already in the
    // list, and they would be counted as repeated instead of being loaded.
    vm_->removeAllUnRepairSuccessUnits();
  }
  SCOPED_TRACE("all in one batch");
  QSignalSpy warned(vm_.get(), &FootageViewModel::openUnSuppourTypeEndPopupSignal);
  ASSERT_TRUE(Import(all));
  // Import returns at the first new unit, so the test waits for all six before it looks for the
  // cards.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list_->Size() == taken; }, 5000));
  for (const auto& c : cases) EXPECT_EQ(has_card(dir_ + "/" + c.name), c.taken) << c.name;
  // Three files of the batch are refused, yet the warning comes once for the whole batch and not
  // once per file.
  EXPECT_EQ(warned.count(), 1);
}

// Only the first lens file is dropped; its partner lies in the same folder under the same name
// with _10_ in place of _00_.
TEST_F(FootageImportTest, PartnerBesideTheDroppedFileIsCountedAndPaired) {
  const QString a = dir_ + "/VID_20230101_120000_00_001.cvnv";
  const QString b = dir_ + "/VID_20230101_120000_10_001.cvnv";
  ASSERT_TRUE(salvora_test::MakeVideo(a, 320, 160));
  ASSERT_TRUE(salvora_test::MakeVideo(b, 320, 160));
  QSignalSpy total(vm_.get(), &FootageViewModel::loadingTotalChanged);
  ASSERT_TRUE(Import({a}));
  ASSERT_GE(total.count(), 2);
  // The total starts with the one file that was dropped and rises to 2 when its partner is found.
  // The loading text at the end names the partner as the second of two.
  EXPECT_EQ(total.at(0).at(0).toInt(), 1);
  EXPECT_EQ(total.last().at(0).toInt(), 2);
  auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnit(0));
  ASSERT_TRUE(dual && dual->GetDualRepairInfo());
  EXPECT_EQ(vm_->GetLoadingInfo(), "VID_20230101_120000_10_001.cvnv[2/2]");
}

TEST_F(FootageImportTest, TwoSingleLensFilesOfOnePairAreBothKept) {
  // Both names pass the single-file rule, so they become two units; neither is dropped.
  const QString a = dir_ + "/VID_20230101_120000_00_001.mp4";
  const QString b = dir_ + "/VID_20230101_120000_10_001.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(a));
  ASSERT_TRUE(salvora_test::MakeVideo(b));
  ASSERT_TRUE(Import({a, b}));
  // Two units are expected, and Import may have returned after the first.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list_->Size() == 2u; }, 5000));
  EXPECT_EQ(list_->GetUnit(0)->GetType(), BaseRepairUnit::Type::SingleFileVideo);
  EXPECT_EQ(list_->GetUnit(1)->GetType(), BaseRepairUnit::Type::SingleFileVideo);
  // Stabilisation is on by default in these tests, but that default is for dual-file units, so a
  // loaded single-file unit has it off.
  EXPECT_FALSE(list_->GetUnit(0)->GetEnableStab());
}

// Follows a path through the set of imported files: taken in, refused while its unit is there, and
// free again once the unit has been removed, alone or together with the others.
TEST_F(FootageImportTest, ImportedPathsAreRefusedUntilRemoved) {
  const QString a = dir_ + "/VID_20230101_120000_00_001.mp4";
  const QString c = dir_ + "/VID_20230101_130000_00_002.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(a));
  ASSERT_TRUE(salvora_test::MakeVideo(c));
  ASSERT_TRUE(Import({a}));

  QSignalSpy repeated(vm_.get(), &FootageViewModel::repeatUnitCount);
  QSignalSpy popup(vm_.get(), &FootageViewModel::openLoadingProgressPopupSignal);
  vm_->addUnits({a});
  ASSERT_EQ(repeated.count(), 1);
  EXPECT_EQ(repeated.at(0).at(0).toInt(), 1);
  EXPECT_EQ(popup.count(), 0);  // nothing new: no loading task
  // The known file and the new one come together. The new one is loaded, so the list grows by one
  // and Import succeeds, while the known one is reported as one repeated file.
  ASSERT_TRUE(Import({a, c}));
  EXPECT_EQ(repeated.last().at(0).toInt(), 1);
  EXPECT_EQ(list_->Size(), 2u);

  vm_->removeUnRepairSuccessUnit(0);
  EXPECT_EQ(list_->Size(), 1u);
  EXPECT_FALSE(vm_->IsInFootageSet(a));
  ASSERT_TRUE(Import({a}));
  EXPECT_EQ(list_->Size(), 2u);
  vm_->removeAllUnRepairSuccessUnits();
  EXPECT_EQ(list_->Size(), 0u);
  EXPECT_FALSE(vm_->IsInFootageSet(c));
}

TEST_F(FootageImportTest, AStoppedImportKeepsWhatItFound) {
  QStringList paths;
  for (int i = 1; i <= 5; ++i) {
    // Both markers take the same number: for 1 the name is VID_20230101_120001_00_001.mp4. Times
    // and serial numbers differ, so no two of the files form a pair.
    paths << dir_ + QString("/VID_20230101_12000%1_00_00%1.mp4").arg(i);
    ASSERT_TRUE(salvora_test::MakeVideo(paths.last()));
  }
  QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
  vm_->addUnits(paths);
  // The stop comes right after the start, while the import is still at work. The model reports at
  // once that it is no longer loading, but the task itself ends a little later and still sends its
  // finish signal.
  vm_->stopLoadingUnits();
  EXPECT_FALSE(vm_->getIsLoading());
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return finished.count() > 0; }, 20000));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list_->Size() >= 1u; }, 5000));
  // How far the task gets before it sees the stop depends on timing, so the test checks bounds
  // instead of a number: at least one unit is kept, and fewer than all five arrive.
  EXPECT_LT(list_->Size(), 5u);
}

// The second import waits for the first. A stop that reached only the latest import would leave
// the first one running through all its files.
TEST_F(FootageImportTest, AStopAlsoEndsTheImportThatAQueuedOneWaitsFor) {
  QStringList first;
  for (int i = 1; i <= 5; ++i) {
    first << dir_ + QString("/VID_20230101_12000%1_00_00%1.mp4").arg(i);
    ASSERT_TRUE(salvora_test::MakeVideo(first.last()));
  }
  const QString second = dir_ + "/VID_20230101_130000_00_006.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(second));
  QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
  vm_->addUnits(first);
  vm_->addUnits({second});
  vm_->stopLoadingUnits();
  // Each import sends its own finish signal, also one that was stopped, so two are expected.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return finished.count() == 2; }, 20000));
  // The second import has a single file and still delivers it after the stop. Its unit has to be
  // the last one in the list, behind whatever the first import found.
  ASSERT_TRUE(repair::testing::WaitFor(
      [&]() { return list_->Size() >= 2u && list_->GetUnit(list_->Size() - 1)->GetRepairInfo()->GetFilePath() == second; },
      5000));
  // The first import ended after a file that gave a unit, not after all five.
  EXPECT_LT(list_->Size(), 6u);
}

TEST_F(FootageImportTest, AnImportDuringAnotherQueuesBehindItWithoutBlocking) {
  const QString a = dir_ + "/VID_20230101_120000_00_001.mp4";
  const QString b = dir_ + "/VID_20230101_130000_00_002.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(a));
  ASSERT_TRUE(salvora_test::MakeVideo(b));
  QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
  vm_->addUnits({a});
  vm_->addUnits({b});
  // Neither call waits for its import to finish; the order of the units in the list shows that the
  // two ran one after the other.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list_->Size() == 2u; }, 20000));
  EXPECT_EQ(list_->GetUnit(0)->GetRepairInfo()->GetFilePath(), a);
  EXPECT_EQ(list_->GetUnit(1)->GetRepairInfo()->GetFilePath(), b);
}

// An empty selection starts no import but must still answer: the repeated count is sent with 0,
// and the window is brought to the top and released again once each.
TEST_F(FootageImportTest, NothingNewStillReportsTheCountAndTheWindowSignals) {
  QSignalSpy repeated(vm_.get(), &FootageViewModel::repeatUnitCount);
  QSignalSpy on_top(settings_, &GlobalSettings::letMainWindowOnTop);
  QSignalSpy off_top(settings_, &GlobalSettings::cancelMainWindowOnTop);
  vm_->addUnits({});
  ASSERT_EQ(repeated.count(), 1);
  EXPECT_EQ(repeated.at(0).at(0).toInt(), 0);
  EXPECT_EQ(on_top.count(), 1);
  EXPECT_EQ(off_top.count(), 1);
}

// Keeps the cover tasks it is handed.
class RecordingCoverService : public CoverService {
 public:
  // No cover is drawn. The tasks are kept so that a test can read what was asked for.
  void AddTask(const std::shared_ptr<CoverTask>& task) override { tasks.push_back(task); }
  std::vector<std::shared_ptr<CoverTask>> tasks;
};

// A loaded unit's cover is queued as type 1 in its main record's own folder
// below the temporary folder, a repaired unit's as type 2 beside it; a file
// whose media cannot be read gets none, and none is queued with thumbnails off.
TEST_F(FootageImportTest, CoversOfLoadedAndRepairedUnits) {
  RecordingCoverService covers;
  vm_->SetCoverService(&covers);
  const QString tmp = dir_ + "/tmp";
  FootageViewModel::SetTmpDir(tmp);
  // Undoes both settings when the test ends, also when an assertion leaves it early. It is
  // declared after the cover service and so destroyed before it, which means that the model does
  // not keep a pointer to a service that is gone. The temporary folder is a static setting and
  // would otherwise stay set for later tests.
  struct Reset {
    FootageViewModel* vm;
    ~Reset() {
      vm->SetCoverService(nullptr);
      FootageViewModel::SetTmpDir(QString());
    }
  } reset{vm_.get()};
  const QByteArray random = QByteArray::fromHex("8d1f3a77c2e95b04a6f0d83c19e7624b").repeated(256);
  // Where covers go when no temporary folder has been set, that is, after SetTmpDir with an empty
  // string.
  const QString system_tmp = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/FileRepair";
  const struct {
    const char* name;
    bool video;
    bool thumbnails;
    bool tmp_set;  // else covers go below the system's temporary folder
    bool queued;
  } cases[] = {{"VID_20230101_120000_00_001.mp4", true, true, true, true},
               {"VID_20230101_121000_00_004.mp4", true, true, false, true},
               {"random.mp4", false, true, true, false},
               {"VID_20230101_130000_00_002.mp4", true, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->SetEnableThumbnail(c.thumbnails);
    FootageViewModel::SetTmpDir(c.tmp_set ? tmp : QString());
    const QString base = c.tmp_set ? tmp : system_tmp;
    const QString path = dir_ + "/" + c.name;
    ASSERT_TRUE(c.video ? salvora_test::MakeVideo(path) : salvora_test::WriteBytes(path, random));
    // Drops the tasks of the case before, so the count below belongs to this file alone.
    covers.tasks.clear();
    const int row = static_cast<int>(list_->Size());
    ASSERT_TRUE(Import({path}));
    const auto unit = list_->GetUnit(row);
    // Counted as soon as the unit is in the list, so the cover has to be queued together with
    // adding the unit and not at some later time.
    ASSERT_EQ(covers.tasks.size(), c.queued ? 1u : 0u);
    if (!c.queued) continue;
    const auto& task = *covers.tasks.front();
    const QString id = unit->GetRepairInfo()->GetThumbnailId();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(task.thumbnail_id, id);
    EXPECT_EQ(QString::fromStdString(task.output_path), base + "/" + id + "/simple_cover.jpg");
    // The folder has to be there already when the task is queued, so whoever carries out the task
    // can write the picture straight away.
    EXPECT_TRUE(QFileInfo(base + "/" + id).isDir());
    EXPECT_EQ(task.type, 1);
    EXPECT_EQ(task.width, 720);
    EXPECT_EQ(task.height, 720);
    EXPECT_EQ(task.unit, unit);
  }

  // The last case left thumbnails switched off, and then the repaired unit would get no cover
  // either.
  settings_->SetEnableThumbnail(true);
  FootageViewModel::SetTmpDir(tmp);
  while (list_->Size() > 0) list_->RemoveUnit(0);
  auto repaired = AddSingle("VID_20230101_140000_00_003.mp4");
  // Only what the repair queues is to be counted, so anything queued for adding the unit is
  // dropped first.
  covers.tasks.clear();
  vm_->startRepair(0);
  ASSERT_TRUE(WaitStarted(repaired));
  FakeEngineControl::Get().Finish(Damaged(repaired));
  ASSERT_TRUE(WaitStatus(repaired, Status::RepairSuccess));
  ASSERT_EQ(covers.tasks.size(), 1u);
  const QString id = repaired->GetRepairInfo()->GetThumbnailId();
  // The cover of the repaired file goes into the same folder as the first cover but under another
  // file name, so it does not replace the cover of the damaged file.
  EXPECT_EQ(QString::fromStdString(covers.tasks.front()->output_path), tmp + "/" + id + "/simple_repair_cover.jpg");
  EXPECT_EQ(covers.tasks.front()->type, 2);
  EXPECT_EQ(covers.tasks.front()->unit, repaired);
}

// The unit's own output path names only the first lens file. The second one has to be found
// through its file record, or it would stay on disk after the row is gone.
TEST_F(FootageViewModelTest, RemovingARepairedDualUnitDeletesItsRepairedFiles) {
  auto first = Record(dir_, "VID_20230101_120000_00_001.cvnv");
  auto second = Record(dir_, "VID_20230101_120000_10_001.cvnv");
  first->SetOutputFile(dir_ + "/out0.mp4");
  second->SetOutputFile(dir_ + "/out1.mp4");
  ASSERT_TRUE(salvora_test::WriteBytes(first->GetOutputFile(), "0"));
  ASSERT_TRUE(salvora_test::WriteBytes(second->GetOutputFile(), "1"));
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  unit->SetEnableStab(false);
  unit->SetOutputFile(first->GetOutputFile());
  list_->AddUnit(unit);
  unit->SetStatus(Status::RepairSuccess);
  vm_->removeRepairSuccessUnit(0);
  EXPECT_EQ(list_->Size(), 0u);
  EXPECT_FALSE(QFile::exists(first->GetOutputFile()));
  EXPECT_FALSE(QFile::exists(second->GetOutputFile()));
}

// Reference and second-lens files.

class FootageReferTest : public FootageViewModelTest {
 protected:
  // Two files of another recording, used as references.
  void SetUp() override {
    // The base SetUp comes first because it creates the folder that the paths below are built
    // from.
    FootageViewModelTest::SetUp();
    // The two names differ only in the lens marker, _00_ and _10_, which is how one reference
    // leads to the other.
    ref00_ = dir_ + "/VID_20230202_100000_00_009.cvnv";
    ref10_ = dir_ + "/VID_20230202_100000_10_009.cvnv";
    EnsureReference(ref00_);
    EnsureReference(ref10_);
  }
  std::shared_ptr<DualFileVideoRepairUnit> AddDual(const QString& name, bool with_second) {
    // The name is copied before the replacement because replace() changes the string it is called
    // on. The name has to contain _00_: VID_20230101_120000_00_001.cvnv gives
    // VID_20230101_120000_10_001.cvnv. Without a second file the unit gets a null record.
    auto second = with_second ? Record(dir_, QString(name).replace("_00_", "_10_")) : nullptr;
    auto unit = std::make_shared<DualFileVideoRepairUnit>(Record(dir_, name), second);
    list_->AddUnit(unit);
    return unit;
  }
  QString ref00_;
  QString ref10_;
};

TEST_F(FootageReferTest, AReferenceBringsInTheOtherLensReference) {
  auto unit = AddDual("VID_20230101_120000_00_001.cvnv", true);
  // Only one reference is chosen. The other lens's one is found beside it by its name and goes to
  // the second record.
  vm_->addReferFile(0, ref00_);
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), ref00_);
  EXPECT_EQ(unit->GetDualRepairInfo()->GetReferFile(), ref10_);
  EXPECT_EQ(Role(0, FootageViewModel::kDualReferPathRole).toString(), ref10_);
}

TEST_F(FootageReferTest, WithoutTheSecondLensAReferenceOnlyRecordIsMade) {
  auto unit = AddDual("VID_20230101_120000_00_001.cvnv", false);
  vm_->addReferFile(0, ref00_);
  // The unit had no second record before. One is made just to hold the reference, so its file name
  // stays empty, and code that finds a second record must not take it as proof of a second file.
  ASSERT_TRUE(unit->GetDualRepairInfo());
  EXPECT_EQ(unit->GetDualRepairInfo()->GetReferFile(), ref10_);
  EXPECT_EQ(Role(0, FootageViewModel::kDualReferPathRole).toString(), ref10_);
  EXPECT_EQ(Role(0, FootageViewModel::kDualNameRole).toString(), "");
}

TEST_F(FootageReferTest, SecondLensReferenceBringsInTheMainReference) {
  auto unit = AddDual("VID_20230101_120000_00_001.cvnv", true);
  // The same pairing in the other direction: a reference chosen for the second lens also fills the
  // main one.
  vm_->changeDualReferFile(0, ref10_);
  EXPECT_EQ(unit->GetDualRepairInfo()->GetReferFile(), ref10_);
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), ref00_);
}

TEST_F(FootageReferTest, SingleUnitReferenceTouchesNoSecondLens) {
  auto unit = AddSingle("VID_20230101_120000_00_001.mp4", false);
  vm_->addReferFile(0, ref00_);
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), ref00_);
  // Choosing a reference also reads its metadata into the record. Removing the reference has to
  // clear both, or the unit would go on using the data of a file it no longer names.
  EXPECT_TRUE(unit->GetRepairInfo()->GetRepairReferMeta());
  vm_->removeReferFile(0, "");
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), "");
  EXPECT_FALSE(unit->GetRepairInfo()->GetRepairReferMeta());
}

TEST_F(FootageReferTest, DroppingTheSecondLensKeepsOnlyItsReference) {
  auto unit = AddDual("VID_20230101_120000_00_001.cvnv", true);
  unit->GetDualRepairInfo()->SetReferFile(ref10_);
  // The record stays as long as it still holds a reference, and only its file path is emptied.
  vm_->dualFileEmpty(0);
  ASSERT_TRUE(unit->GetDualRepairInfo());
  EXPECT_EQ(unit->GetDualRepairInfo()->GetFilePath(), "");
  EXPECT_EQ(unit->GetDualRepairInfo()->GetReferFile(), ref10_);
  // With the reference removed too, nothing is left to keep, so the next call drops the whole
  // record. The row then has to fall back to its empty values, with the width still an int and not
  // an invalid variant.
  vm_->removeDualReferFile(0, "");
  vm_->dualFileEmpty(0);
  EXPECT_FALSE(unit->GetDualRepairInfo());
  EXPECT_EQ(Role(0, FootageViewModel::kDualWidthRole).type(), QVariant::Int);
}

// Replacing or dropping the second lens file keeps the second lens's
// reference, and its old path may be imported again unless another unit
// not yet repaired holds it. A file the analyser does not take changes nothing.
TEST_F(FootageReferTest, TheOldSecondLensFileIsFreedUnlessAnotherUnitHoldsIt) {
  const struct {
    const char* case_name;
    bool replace;  // else dropped
    bool shared;
  } cases[] = {{"replaced", true, false}, {"replaced, held by another unit", true, true},
               {"dropped", false, false}, {"dropped, held by another unit", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    vm_->removeAllUnRepairSuccessUnits();
    // Each case works in a folder of its own, so files and partners of one case are not met by the
    // next.
    const QString folder = dir_ + "/" + c.case_name;
    const QString first = folder + "/VID_20230101_120000_00_001.cvnv";
    const QString second = folder + "/VID_20230101_120000_10_001.cvnv";
    // The same file name as the old second lens file, in another folder. The set of imported files
    // has to go by the full path to tell the two apart.
    const QString fresh = folder + "/new/VID_20230101_120000_10_001.cvnv";
    for (const QString& path : {first, second, fresh}) ASSERT_TRUE(salvora_test::MakeVideo(path, 320, 160));
    QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
    vm_->addUnits({first, second});
    ASSERT_TRUE(repair::testing::WaitFor([&]() { return finished.count() > 0 && list_->Size() == 1u; }, 20000));
    auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnit(0));
    ASSERT_TRUE(dual && dual->GetDualRepairInfo());
    dual->GetDualRepairInfo()->SetReferFile(ref10_);
    // The holder is built by hand and added after the import because addUnits would refuse a path
    // that is already in the list. Its folder and file name together make the same path as the
    // second lens file.
    if (c.shared) {
      auto holder = std::make_shared<RepairFileInfo>();
      holder->SetDir(folder);
      holder->SetFileName(QFileInfo(second).fileName());
      list_->AddUnit(std::make_shared<SingleFileVideoRepairUnit>(holder));
    }

    const QString text = folder + "/notes.txt";
    ASSERT_TRUE(salvora_test::WriteBytes(text, "no video"));
    // A text file is refused, and the second lens file that was there stays in place. This comes
    // before the real replacement, so a wrongly taken file would show.
    vm_->addDualFile(0, text);
    EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), second);

    if (c.replace) {
      vm_->addDualFile(0, fresh);
      ASSERT_TRUE(dual->GetDualRepairInfo());
      EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), fresh);
      EXPECT_EQ(Role(0, FootageViewModel::kDualPathRole).toString(), fresh);
      EXPECT_TRUE(vm_->IsInFootageSet(fresh));
    } else {
      vm_->dualFileEmpty(0);
      ASSERT_TRUE(dual->GetDualRepairInfo());
      EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), "");
    }
    EXPECT_EQ(dual->GetDualRepairInfo()->GetReferFile(), ref10_);
    EXPECT_EQ(Role(0, FootageViewModel::kDualReferPathRole).toString(), ref10_);
    EXPECT_TRUE(vm_->IsInFootageSet(first));
    // The old path is free again only if no other unit uses it. Freeing it regardless would let
    // the same file be imported a second time while the holder's card is still there.
    EXPECT_EQ(vm_->IsInFootageSet(second), c.shared);
  }
}

TEST_F(FootageReferTest, ReadyRowsFollowTheReferenceRules) {
  AddSingle("a.mp4", false);                                          // single: always ready
  auto camera = AddDual("VID_20230101_120000_00_001.cvnv", true);     // camera pair: needs both
  auto other = std::make_shared<DualFileVideoRepairUnit>(Record(dir_, "clip.mp4"), nullptr);
  list_->AddUnit(other);                                              // other dual: main reference
  // Only the single unit is ready at first. The reference for the other video makes it 2. The
  // first reference of the camera pair changes nothing, since the second lens still lacks one;
  // with that one set, all 3 are ready.
  EXPECT_EQ(vm_->checkRepairNecessaryFile(), 1);
  other->GetRepairInfo()->SetReferFile(ref00_);
  EXPECT_EQ(vm_->checkRepairNecessaryFile(), 2);
  camera->GetRepairInfo()->SetReferFile(ref00_);
  EXPECT_EQ(vm_->checkRepairNecessaryFile(), 2);
  camera->GetDualRepairInfo()->SetReferFile(ref10_);
  EXPECT_EQ(vm_->checkRepairNecessaryFile(), 3);
}

// The switch is looked at when the reminder is asked for. A reminder held back is not made up for
// later: after two requests the count is 1, the one made with reminders on.
TEST_F(FootageReferTest, TheMissingEndReminderCanBeSwitchedOff) {
  QSignalSpy shown(vm_.get(), &FootageViewModel::openUnknownFileSignal);
  vm_->notRemindMissingFileEndPopup();
  vm_->openUnknownFilePopup();
  EXPECT_EQ(shown.count(), 0);
  vm_->remindMissingFileEndPopup();
  vm_->openUnknownFilePopup();
  EXPECT_EQ(shown.count(), 1);
}

// A chosen reference that cannot serve says why on its row before any
// repair runs, and it is not taken: the row keeps the reference it had. A
// good one clears the message.
TEST_F(FootageReferTest, AReferenceThatCannotServeSaysSoWhenChosen) {
  auto unit = AddSingle("VID_20230101_120000_00_001.mp4", false);
  const QString text = dir_ + "/VID_20230202_100000_00_010.cvnv";  // two bytes: no recording
  ASSERT_TRUE(salvora_test::WriteBytes(text, "r0"));
  vm_->addReferFile(0, text);
  // The refusal sets an error without making the unit a failed repair: its status stays UnRepair,
  // as no repair has run.
  EXPECT_EQ(unit->GetStatus(), Status::UnRepair);
  EXPECT_EQ(unit->GetRepairError(), RepairError::ReferFileNotVideo);
  EXPECT_EQ(Role(0, FootageViewModel::kRepairErrorRole).toInt(), static_cast<int>(RepairError::ReferFileNotVideo));
  EXPECT_EQ(Role(0, FootageViewModel::kRepairFailureReasonRole).toString(), text);
  EXPECT_EQ(Role(0, FootageViewModel::kReferPathRole).toString(), "");
  EnsureReference(dir_ + "/healthy.mp4");
  vm_->changeReferFile(0, dir_ + "/healthy.mp4");
  EXPECT_EQ(unit->GetRepairError(), RepairError::NoError);
  EXPECT_EQ(Role(0, FootageViewModel::kRepairFailureReasonRole).toString(), "");
  EXPECT_EQ(Role(0, FootageViewModel::kReferPathRole).toString(), dir_ + "/healthy.mp4");
  // A missing file is told apart from one that is no video. Here the reason carries the system's
  // message after the path, and the good reference from before stays in use.
  vm_->changeReferFile(0, dir_ + "/missing.mp4");
  EXPECT_EQ(unit->GetRepairError(), RepairError::ReferFileUnreadable);
  EXPECT_EQ(unit->GetRepairFailureReason(), dir_ + "/missing.mp4: No such file or directory");
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), dir_ + "/healthy.mp4");
  // One that plays but that the repair cannot open as it opens a reference
  // (its samples in fragments) is refused with the repair's reason.
  const QString fragmented = dir_ + "/fragmented.mp4";
  // Copies the streams without encoding them again, but writes the samples in fragments behind an
  // index that lists none. The file plays in a normal player, so only an attempt to open it the
  // way the repair does can find the fault.
  ASSERT_TRUE(salvora_test::RunFfmpeg({"-i", HealthyRecording(), "-c", "copy", "-movflags",
                                       "frag_keyframe+empty_moov", "-f", "mp4", fragmented}));
  vm_->changeReferFile(0, fragmented);
  EXPECT_EQ(unit->GetRepairError(), RepairError::ReferFileUnusable);
  EXPECT_EQ(unit->GetRepairFailureReason(), fragmented + ": The reference's index lists no samples");
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), dir_ + "/healthy.mp4");
  // The second lens's reference is refused alike.
  auto dual = AddDual("VID_20230101_130000_00_002.cvnv", true);
  // The single unit from above is still row 0, so the dual one is row 1.
  const int row = 1;
  vm_->changeDualReferFile(row, text);
  EXPECT_EQ(dual->GetRepairError(), RepairError::ReferFileNotVideo);
  EXPECT_EQ(dual->GetDualRepairInfo()->GetReferFile(), "");
}

// After an import the window asks about a file it may lack: for a video not
// known as a camera's recording (a whole recording, or one lens of a pair?),
// and for one lens of a camera's pair without the other. Never for
// single-file footage, a complete pair, or a file that cannot serve.
TEST_F(FootageImportTest, TheQuestionAfterAnImportFitsWhatCameIn) {
  // Which question the window is expected to ask: none, the one about a video it does not
  // recognise, or the one about a lens without its partner.
  enum Asked { kNone, kUnrecognised, kLoneLens };
  const QByteArray random = QByteArray::fromHex("8d1f3a77c2e95b04a6f0d83c19e7624b5fa0c3d18e27b96f").repeated(64);
  const struct {
    const char* case_name;
    QStringList files;  // made on disk, all dropped together
    int width, height;  // 0: the file holds `bytes` in place of a video
    QByteArray bytes;
    BaseRepairUnit::Type type;
    Asked asked;
  } cases[] = {
      {"camera pair", {"VID_20230101_120000_00_001.cvnv", "VID_20230101_120000_10_001.cvnv"}, 320, 160, {},
       BaseRepairUnit::Type::DualFileVideo, kNone},
      {"lone camera lens", {"VID_20230101_130000_00_002.cvnv"}, 320, 160, {}, BaseRepairUnit::Type::DualFileVideo,
       kLoneLens},
      {"lone second lens", {"VID_20230101_130500_10_003.cvnv"}, 320, 160, {}, BaseRepairUnit::Type::DualFileVideo,
       kLoneLens},
      {"camera single-file name", {"VID_20230101_140000_00_004.mp4"}, 320, 160, {},
       BaseRepairUnit::Type::SingleFileVideo, kNone},
      {"forge name", {"FORGE_20230101_150000_005.mp4"}, 320, 160, {}, BaseRepairUnit::Type::SingleFileVideo, kNone},
      {"proxy", {"LRV_20230101_160000_00_006.lrv"}, 320, 160, {}, BaseRepairUnit::Type::SingleFileVideo, kNone},
      {"other name, panorama frame", {"clip.mp4"}, 320, 160, {}, BaseRepairUnit::Type::DualFileVideo, kUnrecognised},
      {"other name, square frame", {"square.mp4"}, 240, 240, {}, BaseRepairUnit::Type::DualFileVideo, kUnrecognised},
      {"other name, flat frame", {"flat.mp4"}, 320, 240, {}, BaseRepairUnit::Type::SingleFileVideo, kNone},
      {"other cvnv, flat frame", {"flat.cvnv"}, 320, 240, {}, BaseRepairUnit::Type::SingleFileVideo, kNone},
      // A recording that lost its index: its frame size is not known.
      {"plain recording without index", {"holiday.mp4"}, 0, 0,
       QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom\0\0\x10\0mdat", 28) + random,
       BaseRepairUnit::Type::DualFileVideo, kUnrecognised},
      {"empty file", {"empty.mp4"}, 0, 0, {}, BaseRepairUnit::Type::DualFileVideo, kNone},
      {"random bytes", {"random.mp4"}, 0, 0, random, BaseRepairUnit::Type::DualFileVideo, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    QStringList paths;
    for (const QString& name : c.files) {
      // Each case gets its own folder, as partners are looked for beside the dropped file. In a
      // shared folder, a lens of one case could end the loneliness of a lens in another.
      paths << dir_ + "/" + c.case_name + "/" + name;
      ASSERT_TRUE(c.width ? salvora_test::MakeVideo(paths.last(), c.width, c.height)
                          : salvora_test::WriteBytes(paths.last(), c.bytes));
    }
    QSignalSpy unrecognised(vm_.get(), &FootageViewModel::openUnknownFileSignal);
    QSignalSpy lone(vm_.get(), &FootageViewModel::openLoneLensPopupSignal);
    const size_t before = list_->Size();
    ASSERT_TRUE(Import(paths));
    // One unit per case, also for the pair, whose two files share one.
    ASSERT_EQ(list_->Size(), before + 1);
    EXPECT_EQ(list_->GetUnit(static_cast<int>(before))->GetType(), c.type);
    EXPECT_EQ(unrecognised.count(), c.asked == kUnrecognised ? 1 : 0);
    EXPECT_EQ(lone.count(), c.asked == kLoneLens ? 1 : 0);
  }
  // Once per import, however many units of it may lack a file; the
  // unrecognised video's question covers the lone lens's.
  const QString a = dir_ + "/two/VID_20230101_170000_00_007.cvnv";
  const QString b = dir_ + "/two/other.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(a, 320, 160));
  ASSERT_TRUE(salvora_test::MakeVideo(b, 320, 160));
  QSignalSpy unrecognised(vm_.get(), &FootageViewModel::openUnknownFileSignal);
  QSignalSpy lone(vm_.get(), &FootageViewModel::openLoneLensPopupSignal);
  ASSERT_TRUE(Import({a, b}));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return unrecognised.count() > 0; }, 5000));
  // The condition never holds, so this simply lets 300 ms pass, in which a second question would
  // show up. The result is not used.
  repair::testing::WaitFor([]() { return false; }, 300);
  EXPECT_EQ(unrecognised.count(), 1);
  EXPECT_EQ(lone.count(), 0);
}

// A file the window found unusable when it was taken in (empty, random
// bytes) is not offered for stabilisation, and its card says why.
TEST_F(FootageImportTest, AnUnusableFileIsNotOfferedForStabilisation) {
  const QByteArray random = QByteArray::fromHex("8d1f3a77c2e95b04a6f0d83c19e7624b").repeated(256);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"empty.mp4", {}}, {"random.cvnv", random}};
  // Both files have names that are accepted, so they do become units. Their content is what makes
  // them unusable, and that is found during the import, before a repair is tried.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir_ + "/" + c.name;
    ASSERT_TRUE(salvora_test::WriteBytes(path, c.bytes));
    const size_t before = list_->Size();
    ASSERT_TRUE(Import({path}));
    const auto unit = list_->GetUnit(static_cast<int>(before));
    EXPECT_EQ(unit->GetRepairError(), RepairError::FileNotVideo);
    EXPECT_TRUE(vm_->checkRepairFileUnusable(static_cast<int>(unit->GetRepairError())));
    EXPECT_FALSE(unit->GetEnableStab());
  }
  // The check is about the unit's own file. A bad reference can be replaced, so an error about the
  // reference does not count as an unusable file.
  EXPECT_FALSE(vm_->checkRepairFileUnusable(static_cast<int>(RepairError::ReferFileNotVideo)));
  EXPECT_FALSE(vm_->checkRepairFileUnusable(static_cast<int>(RepairError::NoError)));
}

// "Repair all" with files lacking ("Repair anyway") does not hide why a file
// that cannot serve cannot be repaired: its card keeps the file's own error
// and reason rather than the missing reference, stays unrepaired (its Repair
// inactive) and offers no stabilisation. A file gone since it was taken in
// says that it cannot be read.
TEST_F(FootageImportTest, AnUnusableFileKeepsItsReasonAfterRepairAnyway) {
  const QByteArray random = QByteArray::fromHex("8d1f3a77c2e95b04a6f0d83c19e7624b").repeated(256);
  const struct {
    const char* name;
    QByteArray bytes;
    bool removed;  // after the import
    // The error after the repair was tried. Right after the import, all three files have
    // FileNotVideo, because "gone.mp4" is still there then, as an empty file.
    RepairError error;
    const char* reason;  // after the path
  } cases[] = {{"empty.mp4", {}, false, RepairError::FileNotVideo, ""},
               {"random.cvnv", random, false, RepairError::FileNotVideo, ""},
               {"gone.mp4", {}, true, RepairError::FileUnreadable, ": No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir_ + "/" + c.name;
    ASSERT_TRUE(salvora_test::WriteBytes(path, c.bytes));
    const int row = static_cast<int>(list_->Size());
    ASSERT_TRUE(Import({path}));
    const auto unit = list_->GetUnit(row);
    ASSERT_EQ(unit->GetRepairError(), RepairError::FileNotVideo);
    EXPECT_EQ(unit->GetRepairFailureReason(), path);
    // Removed only after the import, so the repair is what finds the file missing. Its error then
    // changes from FileNotVideo to FileUnreadable, and the system's message joins the path.
    if (c.removed) ASSERT_TRUE(QFile::remove(path));

    vm_->startAllRepair();
    // Every row of the list is tried again; each fails before its task.
    ASSERT_TRUE(repair::testing::WaitFor(
        [&]() { return vm_->GetRepairingNum() == 0 && unit->GetStatus() == Status::RepairFailed; }, 5000));
    EXPECT_EQ(Role(row, FootageViewModel::kRepairErrorRole).toInt(), static_cast<int>(c.error));
    EXPECT_EQ(Role(row, FootageViewModel::kRepairFailureReasonRole).toString(), path + c.reason);
    // Both errors that can stand here, no video and unreadable, have to count as an unusable file,
    // as this keeps the card's Repair inactive.
    EXPECT_TRUE(vm_->checkRepairFileUnusable(Role(row, FootageViewModel::kRepairErrorRole).toInt()));
    EXPECT_FALSE(Role(row, FootageViewModel::kEnableStabRole).toBool());
  }
  // Across all cases no job ever reached the engine: each unit was turned down before that.
  EXPECT_TRUE(FakeEngineControl::Get().Started().empty());
}

// Repair control.

// What a row lacks, as the file row whose dialog "Add files" opens, by the
// kind of footage and what it has; and the first row that lacks a file.
TEST_F(FootageReferTest, TheMissingFileIsTheOneTheRowLacks) {
  // The numbers missingFileRow returns: -1 if the row lacks nothing, otherwise the place of the
  // missing file in the dialog.
  enum { kNothing = -1, kReference = 0, kSecondLensFile = 1, kSecondLensReference = 2 };
  // A camera name alone tells that there must be a pair, so a lone lens lacks its second file.
  // Another video counts as a whole recording and is content with one reference, until a second
  // reference or a second file shows that it is a pair; then it needs the rest of that pair.
  const struct {
    const char* case_name;
    const char* name;  // camera names pair; other names are videos not known as a camera's
    bool dual;
    bool second_file;
    bool main_reference;
    bool second_reference;
    int missing;
  } cases[] = {
      {"single file", "a.mp4", false, false, false, false, kNothing},
      {"camera pair, no reference", "VID_20230101_120000_00_001.cvnv", true, true, false, false, kReference},
      {"camera pair, first reference", "VID_20230101_120000_00_001.cvnv", true, true, true, false,
       kSecondLensReference},
      {"camera pair, both references", "VID_20230101_120000_00_001.cvnv", true, true, true, true, kNothing},
      {"lone camera lens with its reference", "VID_20230101_120000_00_001.cvnv", true, false, true, false,
       kSecondLensFile},
      {"other video, no reference", "clip.mp4", true, false, false, false, kReference},
      {"other video, its reference", "clip.mp4", true, false, true, false, kNothing},
      {"other video, two references", "clip.mp4", true, false, true, true, kSecondLensFile},
      {"other video with a second file", "clip.mp4", true, true, true, false, kSecondLensReference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    while (list_->Size() > 0) list_->RemoveUnit(0);
    auto main = Record(dir_, c.name, c.main_reference ? ref00_ : QString());
    std::shared_ptr<BaseRepairUnit> unit;
    if (c.dual) {
      // Three forms of the second record are needed: one with a file, one that holds only a
      // reference, and null when the case has neither.
      std::shared_ptr<RepairFileInfo> second;
      if (c.second_file) {
        second = Record(dir_, QString("second-") + c.name);
      } else if (c.second_reference) {
        second = std::make_shared<RepairFileInfo>();
      }
      if (second && c.second_reference) second->SetReferFile(ref10_);
      unit = std::make_shared<DualFileVideoRepairUnit>(main, second);
    } else {
      unit = std::make_shared<SingleFileVideoRepairUnit>(main);
    }
    list_->AddUnit(unit);
    EXPECT_EQ(vm_->missingFileRow(0), c.missing);
  }
  while (list_->Size() > 0) list_->RemoveUnit(0);
  EXPECT_EQ(vm_->firstRowLackingFiles(), -1);
  AddSingle("b.mp4", false);
  auto camera = AddDual("VID_20230101_120000_00_001.cvnv", true);
  camera->GetRepairInfo()->SetReferFile(ref00_);
  camera->GetDualRepairInfo()->SetReferFile(ref10_);
  list_->AddUnit(std::make_shared<DualFileVideoRepairUnit>(Record(dir_, "clip.mp4"), nullptr));
  // Row 0 is a single file and lacks nothing, row 1 is a pair with both references, and row 2 is a
  // video without a reference, so the answer is 2.
  EXPECT_EQ(vm_->firstRowLackingFiles(), 2);
  // A row number out of range, such as the -1 that firstRowLackingFiles gives when it finds none,
  // is answered with "nothing missing".
  EXPECT_EQ(vm_->missingFileRow(-1), kNothing);
}

TEST_F(FootageViewModelTest, QueueKeepsRowOrderUnderTheLimit) {
  auto a = AddSingle("a.mp4");
  auto b = AddSingle("b.mp4");
  auto c = AddSingle("c.mp4");
  QSignalSpy counts(vm_.get(), &FootageViewModel::repairingNumChanged);
  // With a limit of one, the first row starts before this call returns and the other two are
  // marked as waiting, so the states can be checked without a wait.
  vm_->startAllRepair();
  EXPECT_EQ(a->GetStatus(), Status::Repairing);
  EXPECT_EQ(b->GetStatus(), Status::WaitRepair);
  EXPECT_EQ(c->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitStarted(a));
  FakeEngineControl::Get().Finish(Damaged(a));
  ASSERT_TRUE(WaitStatus(a, Status::RepairSuccess));
  // No wait is needed: by the time the first unit shows success, the queue has already moved on to
  // the next row.
  EXPECT_EQ(b->GetStatus(), Status::Repairing);
  EXPECT_EQ(c->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitStarted(b));
  FakeEngineControl::Get().Finish(Damaged(b));
  ASSERT_TRUE(WaitStarted(c));
  FakeEngineControl::Get().Finish(Damaged(c));
  ASSERT_TRUE(WaitStatus(c, Status::RepairSuccess));
  EXPECT_EQ(vm_->GetRepairingNum(), 0);
  // The number of running repairs must not drop below zero in any of its reports, which would
  // happen if the end of one repair were counted twice.
  for (const auto& args : counts) EXPECT_GE(args.at(0).toInt(), 0);
  // The order in which the jobs reached the engine, which must be the order of the rows.
  EXPECT_EQ(FakeEngineControl::Get().Started(),
            (std::vector<std::string>{Damaged(a), Damaged(b), Damaged(c)}));
}

TEST_F(FootageViewModelTest, OnlyOneHeavyRepairRunsAtATime) {
  // Three repairs could run at once, so it is not the limit that holds the second heavy unit back
  // but the rule about heavy ones.
  settings_->SetConcurrencyCount(3);
  auto heavy1 = AddSingle("h1.mp4", true, true);
  auto light = AddSingle("l.mp4");
  auto heavy2 = AddSingle("h2.mp4", true, true);
  vm_->startAllRepair();
  EXPECT_EQ(heavy1->GetStatus(), Status::Repairing);
  EXPECT_EQ(light->GetStatus(), Status::Repairing);
  EXPECT_EQ(heavy2->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitStarted(heavy1));
  // The place for a heavy repair is free again. The light repair was never finished, so the heavy
  // one has to start beside it.
  FakeEngineControl::Get().Finish(Damaged(heavy1));
  ASSERT_TRUE(WaitStatus(heavy2, Status::Repairing));
  EXPECT_EQ(light->GetStatus(), Status::Repairing);
}

TEST_F(FootageViewModelTest, ALightRowWaitsBehindAWaitingHeavyRow) {
  settings_->SetConcurrencyCount(3);
  auto running = AddSingle("h0.mp4", true, true);
  // Started alone and first, so the heavy place is taken before the other two units exist.
  vm_->startRepair(0);
  ASSERT_EQ(running->GetStatus(), Status::Repairing);
  auto heavy = AddSingle("h1.mp4", true, true);
  auto light = AddSingle("l.mp4");
  // One of three places is in use, so the light unit would fit. It still waits, because the queue
  // keeps its order and does not pass over the heavy row at its head.
  vm_->startAllRepair();
  EXPECT_EQ(heavy->GetStatus(), Status::WaitRepair);
  EXPECT_EQ(light->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitStarted(running));
  FakeEngineControl::Get().Finish(Damaged(running));
  // Once the running repair ends, the heavy row can start and no longer blocks the one behind it,
  // so both begin in the same pass of the queue.
  ASSERT_TRUE(WaitStatus(heavy, Status::Repairing));
  EXPECT_EQ(light->GetStatus(), Status::Repairing);
}

TEST_F(FootageViewModelTest, AFailureBeforeItsTaskEndsTheRowBeforeTheStartReturns) {
  // A unit without a reference fails before its job starts a task: by the
  // time startRepair returns it has failed with its reason, a reason of a
  // repair that could not start, and the count is where it was.
  auto broken = AddSingle("broken.mp4", false);
  auto next = AddSingle("next.mp4");
  QSignalSpy counts(vm_.get(), &FootageViewModel::repairingNumChanged);
  // No wait follows this call: the failure has to be complete, on the unit and on its row, when
  // the call returns.
  vm_->startRepair(0);
  EXPECT_EQ(broken->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(broken->GetRepairError(), RepairError::ReferFileEmpty);
  EXPECT_EQ(Role(0, FootageViewModel::kStatusRole).toInt(), static_cast<int>(Status::RepairFailed));
  EXPECT_TRUE(vm_->checkRepairNotStarted(static_cast<int>(RepairError::ReferFileEmpty)));
  EXPECT_EQ(vm_->GetRepairingNum(), 0);
  // Repairing all tries it again and goes on with the next row.
  vm_->startAllRepair();
  EXPECT_EQ(broken->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(next->GetStatus(), Status::Repairing);
  ASSERT_TRUE(WaitStarted(next));
  FakeEngineControl::Get().Finish(Damaged(next));
  ASSERT_TRUE(WaitStatus(next, Status::RepairSuccess));
  QList<int> values;
  for (const auto& args : counts) values << args.at(0).toInt();
  // Each start counts up and each end counts down: 1, 0 for the unit that fails at once, 1, 0 for
  // its second try, and 1, 0 for the next unit, which runs and succeeds.
  EXPECT_EQ(values, (QList<int>{1, 0, 1, 0, 1, 0}));
}

// A waiting unit that fails at once when the queue starts it walks the queue
// on from inside its start: counted while it starts, that walk starts no
// more repairs than the limit lets run.
TEST_F(FootageViewModelTest, AFailureAtOnceInTheQueueStartsNoMoreThanTheLimit) {
  // Two places and five units: x and y run, and broken, b and c wait in this order.
  settings_->SetConcurrencyCount(2);
  auto x = AddSingle("x.mp4");
  auto y = AddSingle("y.mp4");
  auto broken = AddSingle("broken.mp4", false);
  auto b = AddSingle("b.mp4");
  auto c = AddSingle("c.mp4");
  vm_->startAllRepair();
  EXPECT_EQ(y->GetStatus(), Status::Repairing);
  EXPECT_EQ(broken->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitStarted(x));
  FakeEngineControl::Get().Finish(Damaged(x));
  // The end of x frees one place. The queue starts the broken unit, which fails at once and makes
  // the queue go on to b. When control comes back to the first pass, b has to be counted already,
  // or c would start as a third repair beside y and b.
  ASSERT_TRUE(WaitStatus(x, Status::RepairSuccess));
  EXPECT_EQ(broken->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(b->GetStatus(), Status::Repairing);
  EXPECT_EQ(c->GetStatus(), Status::WaitRepair);
  EXPECT_EQ(vm_->GetRepairingNum(), 2);
  // Lets the rest run to its end one by one. c starts only after y has made room, which the wait
  // inside the loop allows for.
  for (const auto& unit : {y, b, c}) {
    ASSERT_TRUE(WaitStarted(unit));
    FakeEngineControl::Get().Finish(Damaged(unit));
    ASSERT_TRUE(WaitStatus(unit, Status::RepairSuccess));
  }
  EXPECT_EQ(vm_->GetRepairingNum(), 0);
}

TEST_F(FootageViewModelTest, AChangedReferenceClearsTheLastFailure) {
  auto unit = AddSingle("VID_20230101_120000_00_001.mp4");
  vm_->startRepair(0);
  ASSERT_TRUE(WaitStarted(unit));
  // The second argument makes the job end as a failure instead of a success.
  FakeEngineControl::Get().Finish(Damaged(unit), 5);
  ASSERT_TRUE(WaitStatus(unit, Status::RepairFailed));
  EXPECT_NE(unit->GetRepairError(), RepairError::NoError);
  EXPECT_NE(Role(0, FootageViewModel::kRepairErrorRole).toInt(), 0);
  // The message was about that reference: another one makes it stale.
  EnsureReference(dir_ + "/another.mp4");
  // The new reference also takes the unit from RepairFailed back to UnRepair, so the card looks as
  // if no repair had been tried.
  vm_->changeReferFile(0, dir_ + "/another.mp4");
  EXPECT_EQ(unit->GetStatus(), Status::UnRepair);
  EXPECT_EQ(unit->GetRepairError(), RepairError::NoError);
  EXPECT_EQ(Role(0, FootageViewModel::kRepairErrorRole).toInt(), 0);
}

TEST_F(FootageViewModelTest, CancellingAWaitingAndARunningRow) {
  auto running = AddSingle("run.mp4");
  auto waiting = AddSingle("wait.mp4");
  vm_->startAllRepair();
  ASSERT_EQ(waiting->GetStatus(), Status::WaitRepair);
  // A waiting unit has no job to stop, so it is back at UnRepair when the call returns.
  vm_->closeRepair(1);
  EXPECT_EQ(waiting->GetStatus(), Status::UnRepair);
  ASSERT_TRUE(WaitStarted(running));
  vm_->closeRepair(0);
  // A running unit has to wait for its job to wind down, and it ends as a failed repair with the
  // error for a cancel, not as UnRepair.
  ASSERT_TRUE(WaitStatus(running, Status::RepairFailed));
  EXPECT_EQ(static_cast<int>(running->GetRepairError()), 4);
  EXPECT_TRUE(vm_->checkRepairErrorCancel(4));
  // The cancelled waiting row left the queue: nothing else starts.
  EXPECT_EQ(waiting->GetStatus(), Status::UnRepair);
  // The cancelled repair freed its place. The waiting row was taken out of the queue before that,
  // so the place stays empty.
  EXPECT_EQ(vm_->GetRepairingNum(), 0);
}

// An export that goes on reporting while it winds down after a cancel, as
// the real one does (its software attempt starts before it sees the cancel).
class WindingDownExporter : public RepairExporter {
 public:
  // Runs on a thread of its own and reports through copies of the two callbacks. The thread uses
  // this object's flag, so the exporter has to live until the thread is done; the future from
  // std::async waits for that when it is destroyed.
  std::future<void> Export(const ExportParam& param) override {
    return std::async(std::launch::async, [this, progress = param.progress, finish = param.finish] {
      int after_cancel = 0;
      // Without a cancel the loop ends after 1000 steps of 5 ms, about five seconds, so a broken
      // test does not hang. After a cancel it sends 40 more reports, about 200 ms, before it
      // stops.
      for (int step = 0; step < 1000 && after_cancel < 40; ++step) {
        // The figure rises by one half per cent a step and stays at 0.99 from step 198 on, so it
        // keeps changing after a cancel in the middle. A card that still listened would show a
        // higher figure.
        progress(std::min(0.99, step / 200.0));
        if (cancelled_) ++after_cancel;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      finish(cancelled_ ? 4 : 0);
    });
  }
  // Only sets the flag and returns; the thread sees it at its next step.
  void Cancel() override { cancelled_ = true; }

 private:
  // Written by the thread that cancels and read by the export thread, hence atomic.
  std::atomic<bool> cancelled_{false};
};

// After Cancel the card keeps the figure it showed; the reports of the
// winding-down step move it no more.
TEST_F(FootageViewModelTest, TheProgressStopsWhereItWasAtTheCancel) {
  // The factory is shared by all repairs of the process. The object below puts the real one back
  // when the test ends, also if an assertion ends it early.
  FileRepair::SetRepairExporterFactory([](const std::shared_ptr<BaseRepairUnit>&, int) {
    return std::make_unique<WindingDownExporter>();
  });
  struct RealExporterAfterwards {
    ~RealExporterAfterwards() { FileRepair::SetRepairExporterFactory(FileExporter::Factory()); }
  } restore;
  // A panorama of two lens files, which the job exports before it stabilises it.
  auto first = Record(dir_, "VID_20230101_120000_00_001.cvnv", dir_ + "/ref/VID_20230101_110000_00_002.cvnv");
  auto second = Record(dir_, "VID_20230101_120000_10_001.cvnv", dir_ + "/ref/VID_20230101_110000_10_002.cvnv");
  // The layout of a two-lens panorama, together with the switch set below, is what makes the job
  // run its export step.
  first->SetRepairReferMeta(std::make_shared<CameraMeta>(first->GetReferFile(), 2));
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  unit->SetEnableStab(true);
  list_->AddUnit(unit);
  QSignalSpy changes(unit.get(), &BaseRepairUnit::repairProgressChanged);
  vm_->startRepair(0);
  // The lens files are rebuilt one after the other, so the job of the second can be awaited only
  // after the first has been finished.
  for (const auto& record : {first, second}) {
    const std::string damaged = record->GetFilePath().toStdString();
    ASSERT_TRUE(repair::testing::WaitFor([&]() { return FakeEngineControl::Get().IsRunning(damaged); }, 5000));
    FakeEngineControl::Get().Finish(damaged);
  }
  // The export runs in the second quarter of the bar.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return unit->GetRepairProgress() >= 35; }, 10000));
  // The figure and the number of reports are noted just before the cancel and compared after the
  // job has ended.
  const int shown = unit->GetRepairProgress();
  const int reported = changes.count();
  vm_->closeRepair(0);
  ASSERT_TRUE(WaitStatus(unit, Status::RepairFailed, 10000));
  EXPECT_EQ(unit->GetRepairError(), RepairError::FileExportCancelExport);
  EXPECT_EQ(unit->GetRepairProgress(), shown);
  // The count is compared too, since a report that moved the bar and moved it back would leave the
  // figure alone unchanged.
  EXPECT_EQ(changes.count(), reported);
}

TEST_F(FootageViewModelTest, CancelAllStopsEverything) {
  // Two repairs run and a third waits, so both kinds of cancel are covered by one call.
  settings_->SetConcurrencyCount(2);
  auto a = AddSingle("a.mp4");
  auto b = AddSingle("b.mp4");
  auto c = AddSingle("c.mp4");
  vm_->startAllRepair();
  ASSERT_TRUE(WaitStarted(a));
  ASSERT_TRUE(WaitStarted(b));
  vm_->closeRepairAll();
  EXPECT_EQ(c->GetStatus(), Status::UnRepair);
  // The waiting unit is released at once, while the running ones need time to stop. Their states
  // are read only when none is counted as running any more.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return vm_->GetRepairingNum() == 0; }, 5000));
  EXPECT_EQ(a->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(b->GetStatus(), Status::RepairFailed);
}

// While "cancel all" asks, a repair that ends stays repaired and nothing
// waiting starts; confirming cancels what is left, declining goes on.
TEST_F(FootageViewModelTest, WhileCancelAllAsksNothingNewStarts) {
  auto a = AddSingle("a.mp4");
  auto b = AddSingle("b.mp4");
  auto c = AddSingle("c.mp4");
  vm_->startAllRepair();
  ASSERT_TRUE(WaitStarted(a));
  QSignalSpy asked(vm_.get(), &FootageViewModel::openCloseAllRepairPopupSignal);
  // Asking already holds the queue, before there is an answer.
  vm_->openCloseAllRepairPopup();
  EXPECT_EQ(asked.count(), 1);
  FakeEngineControl::Get().Finish(Damaged(a));
  ASSERT_TRUE(WaitStatus(a, Status::RepairSuccess));
  // Gives the queue 300 ms in which it could wrongly start the next row. A check right after the
  // repair's end might come too early to see it.
  repair::testing::WaitFor([]() { return false; }, 300);
  EXPECT_EQ(b->GetStatus(), Status::WaitRepair);
  EXPECT_EQ(vm_->GetRepairingNum(), 0);
  // Confirming must not touch the unit that finished while the question was open; only the waiting
  // ones go back to UnRepair.
  vm_->closeRepairAll();
  EXPECT_EQ(a->GetStatus(), Status::RepairSuccess);
  EXPECT_EQ(b->GetStatus(), Status::UnRepair);
  EXPECT_EQ(c->GetStatus(), Status::UnRepair);
  EXPECT_EQ(FakeEngineControl::Get().Started(), std::vector<std::string>{Damaged(a)});

  // Declined: the queue goes on where it stood.
  vm_->startAllRepair();
  ASSERT_TRUE(WaitStarted(b));
  vm_->openCloseAllRepairPopup();
  FakeEngineControl::Get().Finish(Damaged(b));
  ASSERT_TRUE(WaitStatus(b, Status::RepairSuccess));
  repair::testing::WaitFor([]() { return false; }, 300);
  EXPECT_EQ(c->GetStatus(), Status::WaitRepair);
  // Releases the queue. There is a free place, so the waiting unit starts before the call returns.
  vm_->keepRepairing();
  EXPECT_EQ(c->GetStatus(), Status::Repairing);
  ASSERT_TRUE(WaitStarted(c));
  FakeEngineControl::Get().Finish(Damaged(c));
  ASSERT_TRUE(WaitStatus(c, Status::RepairSuccess));
}

TEST_F(FootageViewModelTest, ASuccessfulRepairCompletesTheUnit) {
  auto unit = AddSingle("VID_20230101_120000_00_001.mp4");
  vm_->startRepair(0);
  ASSERT_TRUE(WaitStarted(unit));
  // The card names the step that runs.
  EXPECT_EQ(Role(0, FootageViewModel::kRepairStepRole).toInt(), static_cast<int>(BaseRepairUnit::RepairStep::Rebuild));
  FakeEngineControl::Get().Finish(Damaged(unit));
  ASSERT_TRUE(WaitStatus(unit, Status::RepairSuccess));
  // The step is cleared when the repair is over, so the card of a finished unit names no step.
  EXPECT_EQ(unit->GetRepairStep(), BaseRepairUnit::RepairStep::None);
  EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::NoError);
  EXPECT_FALSE(unit->GetRepairCompleteTime().isEmpty());
  EXPECT_EQ(vm_->GetSuccessRepairFileList()->rowCount(), 1);
  EXPECT_TRUE(QFile::exists(unit->GetOutputFile()));
}

TEST_F(FootageViewModelTest, ShutdownCancelsAndJoinsRunningRepairs) {
  auto unit = AddSingle("a.mp4");
  vm_->startRepair(0);
  ASSERT_TRUE(WaitStarted(unit));
  vm_->Shutdown();
  // Checked without a wait and without having finished the job: Shutdown itself has to stop the
  // job and return only when it is over.
  EXPECT_FALSE(FakeEngineControl::Get().IsRunning(Damaged(unit)));
}

// Saving.

TEST_F(FootageViewModelTest, DefaultNamesOfSavedFiles) {
  // What decides is whether the repair made one exported file, not the stabilisation switch. An
  // exported result is named .mp4 and loses the lens marker, so 120000_00_001 and 120000_10_001
  // both become 120000_001; a name without a marker, like "clip", just changes its extension.
  // Otherwise name and extension stay as they were, down to the case of ".MP4".
  const struct {
    const char* name;
    bool dual;
    bool stab;
    bool exported;  // the repair re-exported the footage into one file
    int layout;     // 0: no camera reference; 2: panorama; 6: single fisheye
    const char* expected;
  } cases[] = {
      {"VID_20230101_120000_00_001.mp4", false, false, false, 0, "VID_20230101_120000_00_001-repaired.mp4"},
      {"VID_20230101_120000_00_001.cvnv", true, false, false, 2, "VID_20230101_120000_00_001-repaired.cvnv"},
      {"VID_20230101_120000_00_001.cvnv", true, true, true, 2, "VID_20230101_120000_001-repaired.mp4"},
      {"VID_20230101_120000_10_001.cvnv", true, true, true, 2, "VID_20230101_120000_001-repaired.mp4"},
      // Stabilisation on, but no export ran: the lens files keep their form.
      {"VID_20230101_120000_00_001.cvnv", true, true, false, 2, "VID_20230101_120000_00_001-repaired.cvnv"},
      {"clip.cvnv", true, true, true, 2, "clip-repaired.mp4"},
      // One lens stabilised as it was rebuilt, without an export: one MP4 too.
      {"VID_20240101_120000_00_001.cvnv", true, true, true, 0, "VID_20240101_120000_001-repaired.mp4"},
      {"clip.cvnv", false, true, true, 6, "clip-repaired.mp4"},
      {"clip.cvnv", false, true, false, 0, "clip-repaired.cvnv"},
      {"clip.MP4", false, false, false, 0, "clip-repaired.MP4"},
  };
  for (const auto& c : cases) {
    list_->RemoveUnit(0);
    auto info = Record(dir_, c.name, dir_ + "/ref.cvnv");
    std::shared_ptr<BaseRepairUnit> unit;
    if (c.dual) {
      auto second = Record(dir_, QString(c.name).replace("_00_", "_10_"), dir_ + "/ref10.cvnv");
      unit = std::make_shared<DualFileVideoRepairUnit>(info, second);
    } else {
      unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    }
    unit->SetEnableStab(c.stab);
    // No repair runs in this test, so the mark that a repair would leave is set by hand.
    unit->SetResultExported(c.exported);
    if (c.layout) info->SetRepairReferMeta(std::make_shared<CameraMeta>(info->GetReferFile(), c.layout));
    list_->AddUnit(unit);
    unit->SetStatus(Status::RepairSuccess);
    EXPECT_EQ(vm_->saveDefaultName(0, c.name), c.expected) << c.name << " stab " << c.stab;
  }
}

class FootageSaveTest : public FootageViewModelTest {
 protected:
  // A repaired single-file unit whose rebuilt file holds `content`.
  std::shared_ptr<BaseRepairUnit> AddRepaired(const QString& folder, const QString& name, const QByteArray& content) {
    // The folder is a parameter so that two units can have the same file name, which is needed for
    // the tests on clashing names.
    auto info = Record(folder, name, folder + "/ref.mp4");
    info->SetOutputFile(folder + "/work-" + name);
    // An ASSERT macro returns from the function without a value and cannot be used in one that
    // returns a unit, so a failure is only recorded here.
    EXPECT_TRUE(salvora_test::WriteBytes(info->GetOutputFile(), content));
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    unit->SetEnableStab(false);
    unit->SetOutputFile(info->GetOutputFile());
    list_->AddUnit(unit);
    // Gives each unit its own completion time, from 10:00:01 for the first, and so a fixed place
    // in the repaired view. The pattern has room for one digit, which is enough for nine units.
    unit->SetRepairCompleteTime(QString("2023-01-01 10:00:0%1").arg(list_->Size()));
    unit->SetStatus(Status::RepairSuccess);
    return unit;
  }

  // A file that cannot be opened gives a text of its own instead of an empty array, so a missing
  // file is not mistaken for an empty one.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // True once exactly this many units have a finished save, good or failed, and no save is
  // running. A cancelled save counts as failed.
  bool WaitSaved(int count) {
    return repair::testing::WaitFor(
        [&]() {
          int done = 0;
          for (const auto& unit : list_->Units())
            done += unit->GetSaveStatus() == SaveStatus::SaveSuccess || unit->GetSaveStatus() == SaveStatus::SaveFailed;
          // The number of running saves matters when a unit is saved again: its state from the
          // save before must not be taken for the new result.
          return done == count && vm_->GetSavingNum() == 0;
        },
        10000);
  }
};

TEST_F(FootageSaveTest, SavingOneUnitCopiesItsRepairedFile) {
  auto unit = AddRepaired(dir_ + "/in", "VID_20230101_120000_00_001.mp4", "repaired bytes");
  const QString destination = dir_ + "/out/VID_20230101_120000_00_001-repaired.mp4";
  QDir().mkpath(dir_ + "/out");
  vm_->saveRes(0, destination);
  // The save is under way as soon as the call returns, while the copying goes on behind it.
  EXPECT_TRUE(vm_->isSaving());
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_FALSE(vm_->isSaving());
  EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveSuccess);
  EXPECT_EQ(Read(destination), "repaired bytes");
  EXPECT_EQ(unit->GetSavedFiles(), QStringList{destination});
  EXPECT_EQ(Role(0, FootageViewModel::kSavedFilesRole).toStringList(), QStringList{destination});
}

TEST_F(FootageSaveTest, AFailedSaveNamesTheDestinationAndTheReason) {
  auto unit = AddRepaired(dir_ + "/in", "a.mp4", "a");
  ASSERT_TRUE(salvora_test::WriteBytes(dir_ + "/out/blocker", "a file where a folder should be"));
  // The path leads through a plain file as if it were a folder. Opening it fails for every user,
  // which a folder with missing write permission would not do for an administrator.
  const QString destination = dir_ + "/out/blocker/a-repaired.mp4";
  vm_->saveRes(0, destination);
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveFailed);
  EXPECT_EQ(unit->GetSaveError(), SaveError::TargetFileOpenError);
  EXPECT_EQ(unit->GetSaveFailureReason(), destination + ": Not a directory");
  // Nothing reached the destination, so the unit must not list it as a saved file.
  EXPECT_TRUE(unit->GetSavedFiles().isEmpty());
}

// A pair starts with stabilisation on; a build without an export driver
// leaves the two rebuilt lens files as the result, and both are given back.
TEST_F(FootageSaveTest, ADualRepairWithoutExportSavesBothLensFiles) {
  auto first = Record(dir_ + "/card", "VID_20230101_120000_00_001.cvnv", dir_ + "/ref/VID_20230101_110000_00_002.cvnv");
  auto second = Record(dir_ + "/card", "VID_20230101_120000_10_001.cvnv", dir_ + "/ref/VID_20230101_110000_10_002.cvnv");
  first->SetRepairReferMeta(std::make_shared<CameraMeta>(first->GetReferFile(), 2));
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  unit->SetEnableStab(true);
  list_->AddUnit(unit);
  vm_->startRepair(0);
  for (const auto& record : {first, second}) {
    const std::string damaged = record->GetFilePath().toStdString();
    ASSERT_TRUE(repair::testing::WaitFor([&]() { return FakeEngineControl::Get().IsRunning(damaged); }, 5000));
    FakeEngineControl::Get().Finish(damaged);
  }
  ASSERT_TRUE(WaitStatus(unit, Status::RepairSuccess));
  // The switch was on, but no export ran. The mark follows what the repair did, and it makes the
  // saving below treat the result as two files.
  EXPECT_FALSE(unit->GetResultExported());
  const QByteArray lens00 = Read(first->GetOutputFile());
  const QByteArray lens10 = Read(second->GetOutputFile());
  // The two rebuilt files have to differ, or the checks below could not tell if the lenses were
  // swapped.
  ASSERT_NE(lens00, lens10);
  // The size shown for the unit is the sum of both lens files.
  EXPECT_EQ(unit->GetOutputFileSize(), static_cast<qulonglong>(lens00.size() + lens10.size()));

  const QString name = vm_->saveDefaultName(0, first->GetFileName());
  EXPECT_EQ(name, "VID_20230101_120000_00_001-repaired.cvnv");
  const QString out = dir_ + "/out";
  QDir().mkpath(out);
  // Only the path of the first lens file is given. The second one's name comes from it by changing
  // the lens marker from _00_ to _10_.
  vm_->saveRes(0, out + "/" + name);
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveSuccess);
  EXPECT_EQ(Read(out + "/VID_20230101_120000_00_001-repaired.cvnv"), lens00);
  EXPECT_EQ(Read(out + "/VID_20230101_120000_10_001-repaired.cvnv"), lens10);
  EXPECT_EQ(unit->GetSavedFiles(), (QStringList{out + "/VID_20230101_120000_00_001-repaired.cvnv",
                                                out + "/VID_20230101_120000_10_001-repaired.cvnv"}));

  // Removing the row deletes both rebuilt files.
  vm_->removeRepairSuccessUnit(0);
  EXPECT_FALSE(QFile::exists(first->GetOutputFile()));
  EXPECT_FALSE(QFile::exists(second->GetOutputFile()));
}

TEST_F(FootageSaveTest, SaveAllGivesClashingNamesTheNextFreeNumber) {
  // Two units of the same name from different folders, and a file of that
  // name already in the destination: nothing is overwritten.
  AddRepaired(dir_ + "/card1", "VID_20230101_120000_00_001.mp4", "first");
  AddRepaired(dir_ + "/card2", "VID_20230101_120000_00_001.mp4", "second");
  const QString out = dir_ + "/out";
  ASSERT_TRUE(salvora_test::WriteBytes(out + "/VID_20230101_120000_00_001-repaired.mp4", "kept"));
  ASSERT_TRUE(vm_->checkWriteAuthority(out));
  vm_->saveAll(out);
  ASSERT_TRUE(WaitSaved(2));
  EXPECT_EQ(Read(out + "/VID_20230101_120000_00_001-repaired.mp4"), "kept");
  const QByteArray one = Read(out + "/VID_20230101_120000_00_001-repaired (1).mp4");
  const QByteArray two = Read(out + "/VID_20230101_120000_00_001-repaired (2).mp4");
  // Which of the two gets number 1 is left open; what matters is that both contents arrive, each
  // under its own name.
  EXPECT_TRUE((one == "first" && two == "second") || (one == "second" && two == "first")) << one.constData()
                                                                                         << " " << two.constData();
}

// What a card has saved is what its good saves put on disk: a later save that
// fails, is cancelled or finds its folder unwritable changes only the state of
// that attempt, and leaves nothing to warn about at exit.
TEST_F(FootageSaveTest, AFailedOrCancelledSaveAfterAGoodOneKeepsTheSavedFile) {
  // Large enough that a cancel right after the start comes before the copy ends.
  auto unit = AddRepaired(dir_ + "/in", "a.mp4", QByteArray(64 << 20, 'r'));
  const QString good = dir_ + "/out/a-repaired.mp4";
  QDir().mkpath(dir_ + "/out");
  vm_->saveRes(0, good);
  ASSERT_TRUE(WaitSaved(1));
  ASSERT_EQ(unit->GetSaveStatus(), SaveStatus::SaveSuccess);
  ASSERT_EQ(unit->GetSavedFiles(), QStringList{good});
  // A result counts as saved because of the file on disk, so this count stays at 0 through the
  // failed and the cancelled attempts that follow.
  EXPECT_EQ(vm_->CountUnsavedResults(), 0);

  ASSERT_TRUE(salvora_test::WriteBytes(dir_ + "/out/blocker", "a file where a folder should be"));
  // The attempt fails as in the test before: its path runs through a plain file.
  vm_->saveRes(0, dir_ + "/out/blocker/a-repaired.mp4");
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveFailed);
  EXPECT_EQ(unit->GetSavedFiles(), QStringList{good});
  EXPECT_EQ(vm_->CountUnsavedResults(), 0);

  vm_->saveRes(0, dir_ + "/out/a-again.mp4");
  // The cancel follows the start directly, while the copy of the large file is still running. It
  // has to end as a failed save with the reason Cancel.
  vm_->closeSaveRes(0);
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveFailed);
  EXPECT_EQ(unit->GetSaveError(), SaveError::Cancel);
  // A cancelled copy must not leave a partial file behind, which could pass for a good one.
  EXPECT_FALSE(QFile::exists(dir_ + "/out/a-again.mp4"));
  EXPECT_EQ(unit->GetSavedFiles(), QStringList{good});
  EXPECT_EQ(Role(0, FootageViewModel::kSavedFilesRole).toStringList(), QStringList{good});
  EXPECT_EQ(vm_->CountUnsavedResults(), 0);

  // Nobody can create a folder there, not even an administrator, so the check fails wherever the
  // tests run on Linux.
  EXPECT_FALSE(vm_->checkWriteAuthority("/proc/salvora-cannot-write-here"));
  EXPECT_EQ(unit->GetSavedFiles(), QStringList{good});
  EXPECT_EQ(vm_->CountUnsavedResults(), 0);

  // A second good save adds its file; a saved file deleted since no longer counts.
  const QString second = dir_ + "/out/a-second.mp4";
  vm_->saveRes(0, second);
  ASSERT_TRUE(WaitSaved(1));
  EXPECT_EQ(unit->GetSavedFiles(), (QStringList{good, second}));
  ASSERT_TRUE(QFile::remove(good));
  ASSERT_TRUE(QFile::remove(second));
  // Both copies have been deleted since. The files are looked up when the question is asked, so
  // the list of saved paths alone does not make the result count as saved.
  EXPECT_EQ(vm_->CountUnsavedResults(), 1);
}

// Saving a pair twice into one folder: the second pair takes free names, and
// each lens file keeps its own lens marker.
// A pair saved into a folder that holds another pair of those names takes
// free numbered names, each lens file with its own lens marker; saving all
// again saves the pair again in its place, without a second copy.
TEST_F(FootageSaveTest, ADualSaveBesideAnotherPairKeepsEachLensMarker) {
  auto first = Record(dir_ + "/card", "VID_20230101_130000_00_006.cvnv", dir_ + "/ref0.cvnv");
  auto second = Record(dir_ + "/card", "VID_20230101_130000_10_006.cvnv", dir_ + "/ref1.cvnv");
  // The rebuilt files have names of their own in the working folder, so the names for saving have
  // to come from the damaged files.
  first->SetOutputFile(dir_ + "/work/lens00.cvnv");
  second->SetOutputFile(dir_ + "/work/lens10.cvnv");
  ASSERT_TRUE(salvora_test::WriteBytes(first->GetOutputFile(), "lens 00"));
  ASSERT_TRUE(salvora_test::WriteBytes(second->GetOutputFile(), "lens 10"));
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  unit->SetEnableStab(false);
  unit->SetOutputFile(first->GetOutputFile());
  list_->AddUnit(unit);
  unit->SetStatus(Status::RepairSuccess);
  // The folder's own name contains _00_. The second lens's path has to be made by changing the
  // marker in the file name only; a replacement in the whole path would lead to a folder named
  // out_10_folder.
  const QString out = dir_ + "/out_00_folder";
  // The pair of an earlier session, not this card's.
  ASSERT_TRUE(salvora_test::WriteBytes(out + "/VID_20230101_130000_00_006-repaired.cvnv", "earlier 00"));
  ASSERT_TRUE(salvora_test::WriteBytes(out + "/VID_20230101_130000_10_006-repaired.cvnv", "earlier 10"));
  ASSERT_TRUE(vm_->checkWriteAuthority(out));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The new content shows that the second round really writes again: unchanged bytes could also
    // be left over from the first.
    if (round == 1) ASSERT_TRUE(salvora_test::WriteBytes(first->GetOutputFile(), "lens 00, again"));
    vm_->saveAll(out);
    ASSERT_TRUE(WaitSaved(1));
    ASSERT_EQ(unit->GetSaveStatus(), SaveStatus::SaveSuccess);
    // Four files in both rounds: the earlier pair and this unit's pair under number 1. The
    // numbered names come first because a space sorts before a dot.
    const QStringList expected{"VID_20230101_130000_00_006-repaired (1).cvnv", "VID_20230101_130000_00_006-repaired.cvnv",
                               "VID_20230101_130000_10_006-repaired (1).cvnv", "VID_20230101_130000_10_006-repaired.cvnv"};
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(Read(out + "/VID_20230101_130000_00_006-repaired (1).cvnv"), round == 0 ? "lens 00" : "lens 00, again");
    EXPECT_EQ(Read(out + "/VID_20230101_130000_10_006-repaired (1).cvnv"), "lens 10");
    EXPECT_EQ(Read(out + "/VID_20230101_130000_00_006-repaired.cvnv"), "earlier 00");
    // The second round writes to the same two paths, so they are not listed twice.
    EXPECT_EQ(unit->GetSavedFiles().size(), 2);
  }
}

TEST_F(FootageSaveTest, AFolderThatCannotBeWrittenFailsEveryRepairedUnit) {
  auto saved = AddRepaired(dir_ + "/a", "a.mp4", "a");
  // This unit had been saved before. The failed check has to overwrite that state too, so that
  // every repaired card tells that the chosen folder does not work.
  saved->SetSaveStatus(SaveStatus::SaveSuccess);
  auto other = AddRepaired(dir_ + "/b", "b.mp4", "b");
  EXPECT_FALSE(vm_->checkWriteAuthority("/proc/salvora-cannot-write-here"));
  for (const auto& unit : {saved, other}) {
    EXPECT_EQ(unit->GetSaveStatus(), SaveStatus::SaveFailed);
    EXPECT_EQ(unit->GetSaveError(), SaveError::DirectoryIsReadOnly);
    // The reason names the folder and not a file, as no file had been tried yet.
    EXPECT_EQ(unit->GetSaveFailureReason(), "/proc/salvora-cannot-write-here");
  }
}

}  // namespace
}  // namespace repair

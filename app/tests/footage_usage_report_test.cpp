// The usage events the footage view model sends, read back from the event
// store while data collection is on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app_test_support.h"
#include "data_report/data_reporter.h"
#include "data_report/report.h"
#include "footage_view_model.h"
#include "model/base_meta_data.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/repair_unit_list.h"
#include "model/single_file_video_repair_unit.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// The events stored since the test began, by name, in order.
class EventStore {
 public:
  // Nothing is opened here: Named opens the file anew on each call, so it sees what was stored up
  // to that moment.
  explicit EventStore(const QString& path) : path_(path.toStdString()) {}

  // Reads the whole store, events of earlier tests included. The tests therefore take a count
  // first and compare with it, or look at the last entry.
  std::vector<nlohmann::json> Named(const std::string& name) const {
    std::vector<nlohmann::json> found;
    sqlite3* db = nullptr;
    // Read-only does not create a missing file; the call fails and the list stays empty. SQLite
    // can hand out a handle even on failure, so it is closed on this path too.
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return found;
    }
    sqlite3_stmt* statement = nullptr;
    // If this fails, for instance because the table does not exist yet, statement stays null and
    // finalizing null does nothing.
    if (sqlite3_prepare_v2(db, "SELECT data FROM events ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The last argument turns off exceptions: unreadable text gives a discarded value, which
        // is_object rejects. A NULL column is read as an empty object.
        const nlohmann::json event = nlohmann::json::parse(text ? text : "{}", nullptr, false);
        if (event.is_object() && event.contains("data") && event["data"].value("#event_name", "") == name)
          found.push_back(event["data"]["properties"]);
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
  }

 private:
  std::string path_;
};

// One store serves the whole suite, while every test gets its own folder, list and view model. The
// list is shared with the view model, so a test can put units into it directly.
class FootageUsageReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The reporter is process-wide and keeps the store it first opened.
    if (!db_path_.isEmpty()) return;
    db_path_ = salvora_test::FreshDir("usage_events") + "/cache.db";
    DataReporter::SetDatabasePath(db_path_);
  }
  void SetUp() override {
    // Named after the running test, so no two tests of this suite share files.
    dir_ = salvora_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    GlobalSettings::Instance()->SetEnableCollectUserData(true);
    list_ = std::make_shared<RepairUnitList>();
    vm_ = std::make_unique<FootageViewModel>(list_, std::make_shared<Report>(), GlobalSettings::Instance());
  }
  void TearDown() override {
    vm_->Shutdown();
    // Back to off, as PrepareSettings left it, so that later suites start without collection.
    GlobalSettings::Instance()->SetEnableCollectUserData(false);
  }

  // Static because SetUpTestSuite is; empty means this suite has not set the store's path yet.
  static QString db_path_;
  QString dir_;
  std::shared_ptr<RepairUnitList> list_;
  std::unique_ptr<FootageViewModel> vm_;
};
QString FootageUsageReportTest::db_path_;

TEST_F(FootageUsageReportTest, ImportsRemovalsAndRepairsAreDescribed) {
  const EventStore store(db_path_);
  const size_t imports_before = store.Named("tool_import").size();
  const QString video = dir_ + "/VID_20230101_120000_00_001.mp4";
  // A real video, as the resolution and frame rate expected below are read from the file.
  ASSERT_TRUE(salvora_test::MakeVideo(video, 320, 240, 1));
  QSignalSpy finished(vm_.get(), &FootageViewModel::loadingFinish);
  vm_->addUnits({video});
  // Emitted from the loading task's thread, possibly before a wait could start.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return finished.count() > 0; }, 20000));
  // The signal alone does not show that the unit is in the list yet, so that is awaited
  // separately.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list_->Size() == 1u; }, 5000));

  // Loading describes the file in the slot of the first lens.
  const auto imports = store.Named("tool_import");
  ASSERT_EQ(imports.size(), imports_before + 1);
  const auto& media = imports.back()["import_media"];
  // One loaded file still gives four slots; one without a file carries an empty type and a bitrate
  // of -1, as slot 2 shows.
  ASSERT_EQ(media.size(), 4u);
  EXPECT_EQ(media[0]["current_file_type"], "主文件第一路");
  EXPECT_EQ(media[0]["file_name"], "VID_20230101_120000_00_001.mp4");
  EXPECT_EQ(media[0]["old_resolution_ratio"], "320*240");
  EXPECT_EQ(media[0]["fps"], "25.00");
  EXPECT_EQ(media[2]["current_file_type"], "");
  EXPECT_EQ(media[2]["bitrate"], "-1");

  // A repair that fails at once (no reference) reports its reason and no repaired media.
  const size_t finishes_before = store.Named("tool_repair_finish").size();
  vm_->startRepair(0);
  ASSERT_TRUE(repair::testing::WaitFor(
      [&]() { return store.Named("tool_repair_finish").size() > finishes_before; }, 5000));
  const auto finishes = store.Named("tool_repair_finish");
  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(finishes.back()["repair_status"], false);
  EXPECT_EQ(finishes.back()["reason_string"], "repair.refer_file_empty");
  EXPECT_TRUE(finishes.back()["repaired_media"].is_null());
  EXPECT_EQ(store.Named("tool_repair_start").back()["all_status"], false);

  vm_->removeUnRepairSuccessUnit(0);
  const auto removals = store.Named("tool_remove");
  ASSERT_FALSE(removals.empty());
  EXPECT_EQ(removals.back()["all_status"], false);
  EXPECT_EQ(removals.back()["import_media"].size(), 4u);
  EXPECT_EQ(removals.back()["import_media"][0]["file_name"], "VID_20230101_120000_00_001.mp4");
}

// A unit queued twice (repair all twice while it waits) starts once: its
// second entry is dropped when the queue meets it, and the start it stood
// for is reported all the same.
TEST_F(FootageUsageReportTest, ARepeatedQueueEntryIsReportedWhenDropped) {
  salvora_test::InstallFakeEngine();
  auto& engine = salvora_test::FakeEngineControl::Get();
  engine.Reset();
  // With one repair at a time b stays queued until a ends, which is what lets a second entry for
  // it build up.
  GlobalSettings::Instance()->SetConcurrencyCount(1);
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const QString name : {"a.mp4", "b.mp4"}) {
    units.push_back(std::make_shared<SingleFileVideoRepairUnit>(
        salvora_test::Record(dir_, name, dir_ + "/ref-" + name)));
    list_->AddUnit(units.back());
  }
  // The path under which the engine control files each run.
  const auto damaged = [&](size_t i) { return units[i]->GetRepairInfo()->GetFilePath().toStdString(); };
  const EventStore store(db_path_);
  const size_t before = store.Named("tool_repair_start").size();
  vm_->startAllRepair();
  vm_->startAllRepair();
  // Two calls with two units each give four starts. Only a can run now, held by the engine, so the
  // count rests there until a is finished.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return store.Named("tool_repair_start").size() == before + 4; }, 5000));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return engine.IsRunning(damaged(0)); }, 5000));
  engine.Finish(damaged(0));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return engine.IsRunning(damaged(1)); }, 5000));
  // The queue's own start of b, then its dropped second entry.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return store.Named("tool_repair_start").size() == before + 6; }, 5000));
  const auto starts = store.Named("tool_repair_start");
  EXPECT_EQ(starts[before + 4]["all_status"], false);
  EXPECT_EQ(starts[before + 5]["all_status"], false);
  // Six starts reported, but the engine ran once for each file.
  EXPECT_EQ(engine.Started().size(), 2u);
  // Ends the last run, so that no repair is under way when TearDown shuts the view model down.
  engine.Finish(damaged(1));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return vm_->GetRepairingNum() == 0; }, 5000));
}

// Metadata with the figures of a known recording.
class KnownMeta : public BaseMetaData {
 public:
  // Fills in what reading a file would have set, so that small text files can pass for recordings.
  KnownMeta(const QString& path, int width, int height, double fps, double bits, int layout) : BaseMetaData(path) {
    valid_ = true;
    width_ = width;
    height_ = height;
    frame_rate_ = fps;
    bit_rate_ = bits;
    image_layout_ = layout;
  }
  // Left empty so that the given figures are not replaced by what the file holds.
  void Init() override {}
};

// A save of a repaired pair describes what the repair gave back: both lens
// files under their own names when it was not re-exported, else the one
// export under the main record's name. A save handed out by "save all" says
// so; a single save after it does not.
TEST_F(FootageUsageReportTest, SavesDescribeWhatTheRepairGaveBack) {
  const EventStore store(db_path_);
  const QString names[] = {"VID_20230101_120000_00_001.cvnv", "VID_20230101_120000_10_001.cvnv"};
  std::shared_ptr<RepairFileInfo> records[2];
  for (int i = 0; i < 2; ++i) {
    records[i] = std::make_shared<RepairFileInfo>();
    records[i]->SetDir(dir_);
    records[i]->SetFileName(names[i]);
    records[i]->SetOutputFile(dir_ + "/lens" + QString::number(i) + ".cvnv");
    ASSERT_TRUE(salvora_test::WriteBytes(records[i]->GetOutputFile(), "lens"));
    // Each lens gets figures that differ from those of the export below, so an event shows which
    // file it describes: 60000000 becomes 60.00 here, 120000000 becomes 120.00 there.
    records[i]->SetRepairFinishMeta(
        std::make_shared<KnownMeta>(records[i]->GetOutputFile(), 2880, 2880, 30, 60000000, 3));
  }
  auto unit = std::make_shared<DualFileVideoRepairUnit>(records[0], records[1]);
  unit->SetOutputFile(dir_ + "/export.mp4");
  ASSERT_TRUE(salvora_test::WriteBytes(unit->GetOutputFile(), "export"));
  unit->SetRepairFinishstableMeta(std::make_shared<KnownMeta>(unit->GetOutputFile(), 5760, 2880, 29.97, 120000000, 2));
  list_->AddUnit(unit);
  // Set by hand, since no repair runs in this test.
  unit->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  ASSERT_TRUE(QDir().mkpath(dir_ + "/saved") && QDir().mkpath(dir_ + "/all"));
  // Waits for both the unit and the view model's count, so the next save cannot overlap this one.
  auto wait_saved = [&]() {
    return repair::testing::WaitFor(
        [&]() { return unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving && vm_->GetSavingNum() == 0; },
        10000);
  };

  const struct {
    bool exported;
    const char* first_name;
    const char* first_resolution;
    const char* first_fps;
    const char* first_bitrate;
    const char* first_mode;
    const char* second_name;  // empty: the second object is left unfilled
  } cases[] = {{false, "VID_20230101_120000_00_001.cvnv", "2880*2880", "30.00", "60.00", "fisheye",
                "VID_20230101_120000_10_001.cvnv"},
               {true, "VID_20230101_120000_00_001.cvnv", "5760*2880", "29.97", "120.00", "pano", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exported ? "exported" : "not exported");
    // The unit stays the same in both cases; this flag alone decides between the two lens files
    // and the one export.
    unit->SetResultExported(c.exported);
    vm_->saveRes(0, dir_ + "/saved/" + (c.exported ? "one.mp4" : "pair.cvnv"));
    // Read without waiting: the start is stored by the time saveRes returns.
    const auto starts = store.Named("tool_save_start");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back()["all_status"], false);
    const auto& media = starts.back()["repaired_media"];
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0]["current_file_type"], "主文件第一路");
    EXPECT_EQ(media[0]["file_name"], c.first_name);
    EXPECT_EQ(media[0]["old_resolution_ratio"], c.first_resolution);
    EXPECT_EQ(media[0]["fps"], c.first_fps);
    EXPECT_EQ(media[0]["bitrate"], c.first_bitrate);
    EXPECT_EQ(media[0]["shoot_mode"], c.first_mode);
    EXPECT_EQ(media[0]["file_type"], "video");
    EXPECT_EQ(media[1]["file_name"], c.second_name);
    // Tests the first character: an empty name has only its ending zero, so the slot is expected
    // unfilled, with -1 as its frame rate.
    EXPECT_EQ(media[1]["current_file_type"], *c.second_name ? "主文件第二路" : "");
    EXPECT_EQ(media[1]["fps"], *c.second_name ? "30.00" : "-1");
    ASSERT_TRUE(wait_saved());
    const auto finishes = store.Named("tool_save_finish");
    ASSERT_FALSE(finishes.empty());
    EXPECT_EQ(finishes.back()["save_status"], true);
    EXPECT_EQ(finishes.back()["reason_string"], "save.no_error");
    // The finish has to describe the same media as the start did.
    EXPECT_EQ(finishes.back()["repaired_media"], media);
  }

  vm_->saveAll(dir_ + "/all");
  EXPECT_EQ(store.Named("tool_save_start").back()["all_status"], true);
  ASSERT_TRUE(wait_saved());
  vm_->saveRes(0, dir_ + "/again.mp4");
  EXPECT_EQ(store.Named("tool_save_start").back()["all_status"], false);
  ASSERT_TRUE(wait_saved());
}

TEST_F(FootageUsageReportTest, NothingIsStoredWithCollectionOff) {
  GlobalSettings::Instance()->SetEnableCollectUserData(false);
  const EventStore store(db_path_);
  // Other tests write to the same store, so the count is compared with an earlier one and not with
  // 0.
  const size_t clicks = store.Named("tool_button_click").size();
  // An empty record will do, as removing a unit here needs no file.
  list_->AddUnit(std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>()));
  vm_->removeUnRepairSuccessUnit(0);
  EXPECT_EQ(store.Named("tool_button_click").size(), clicks);
}

}  // namespace
}  // namespace repair

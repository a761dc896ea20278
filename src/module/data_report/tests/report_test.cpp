/*
 * Calls the operations of Report and reads back the events they store, then checks the helpers
 * that make the texts of the records. The suite points the reporter at a collector that cannot be
 * reached, so the rows stay in the database file, where a second EventStorage on the same path
 * reads them. Most checks look only at the newest row through LastEvent, so each check must follow
 * its call directly. The reporter is shared and rows pile up from case to case, so a row count
 * means something only against an earlier one.
 */
#include "data_report/report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMetaMethod>
#include <nlohmann/json.hpp>

#include "model/global_settings.h"
#include "model/repair_error.h"
#include "util/path_util.h"
#include "data_report/data_reporter.h"
#include "data_report/event_storage.h"
#include "data_report/report_media.h"
#include "support/test_environment.h"

namespace repair {
namespace {

using nlohmann::json;

class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The collector is unreachable, so stored events stay to be read.
    online_test::Settings()->setValue("service/event_host", "http://127.0.0.1:1");
    const QString folder = online_test::HomeDir() + "/report-event";
    QDir().mkpath(folder);
    // Has to come before the first Instance call, since a path set later is ignored.
    DataReporter::SetDatabasePath(folder + "/cache.db");
    // Called only for its effect: the reporter exists before the suite opens its own connection to
    // the file.
    DataReporter::Instance();
    storage_ = new EventStorage(folder + "/cache.db");
  }
  static void TearDownTestSuite() {
    delete storage_;
    storage_ = nullptr;
  }
  // One case turns collection off and does not restore it, so it is turned on again before each
  // case.
  void SetUp() override { online_test::Settings()->setValue("preference/collect_user_data", true); }

  static std::vector<EventRecord> Rows() {
    std::vector<EventRecord> records;
    storage_->selectAllRecordsToSend(&records);
    return records;
  }
  // "data" of the newest stored event.
  static json LastEvent() {
    const auto rows = Rows();
    // With no rows, back() would be undefined behaviour; a null document makes the comparison that
    // follows fail in a readable way.
    return rows.empty() ? json() : json::parse(rows.back().data)["data"];
  }

  static ImportMedias OneImport() {
    ImportMedias medias;
    // Only the first of the four slots is filled; the others keep their defaults, which
    // ImportSendsFourMediaObjects checks.
    medias[0] = MakeImportMedia(kRoleFirstLens, "/footage/VID_ü.mp4", "video", "pano", 5760, 2880, 29.97,
                                120000000);
    return medias;
  }

  Report report_;
  static EventStorage* storage_;
};

EventStorage* ReportTest::storage_ = nullptr;

TEST_F(ReportTest, ToolButtonIsCallableFromQml) {
  // Looks the method up by its name at run time, as QML does, so it fails if toolButton is no
  // longer known to the meta-object system.
  ASSERT_TRUE(QMetaObject::invokeMethod(&report_, "toolButton", Q_ARG(QString, "help")));
  const json event = LastEvent();
  EXPECT_EQ(event["#event_name"], "tool_button_click");
  EXPECT_EQ(event["properties"], (json{{"button_name", "help"}}));
}

TEST_F(ReportTest, MetaObjectDeclaresTheSevenOperations) {
  const QMetaObject* meta = report_.metaObject();
  // Properties of the class itself start at the offset, so equal numbers mean that Report adds
  // none to those it inherits.
  EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
  QStringList signatures;
  // Starting at the offset leaves out the signals and slots inherited from QObject.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    // Invokable methods are reported as Method, so a signal or slot added to Report would fail
    // here.
    EXPECT_EQ(meta->method(i).methodType(), QMetaMethod::Method);
    signatures << QString::fromLatin1(meta->method(i).methodSignature());
  }
  // The order is that of the declarations, and the type names are recorded as spelled there.
  // Reordering the methods or writing a parameter's type differently changes this list.
  EXPECT_EQ(signatures, (QStringList{
                            "toolButton(QString)",
                            "toolImport(ImportMedias)",
                            "toolRemove(bool,ImportMedias)",
                            "toolRepairStart(bool,ImportMedias)",
                            "toolRepairFinish(RepairedInfo,ImportMedias,RepairedMedias)",
                            "toolSaveStart(bool,RepairedMedias)",
                            "toolSaveFinish(bool,string,string,RepairedMedias)",
                        }));
}

TEST_F(ReportTest, ImportSendsFourMediaObjects) {
  report_.toolImport(OneImport());
  const json event = LastEvent();
  EXPECT_EQ(event["#event_name"], "tool_import");
  const json& medias = event["properties"]["import_media"];
  ASSERT_EQ(medias.size(), 4u);
  EXPECT_EQ(medias[0], (json{{"current_file_type", std::string(kRoleFirstLens)},
                             {"file_name", "/footage/VID_ü.mp4"},
                             {"file_type", "video"},
                             {"shoot_mode", "pano"},
                             {"old_resolution_ratio", "5760*2880"},
                             {"fps", "29.97"},
                             {"bitrate", "120.00"}}));
  // Slots that were not filled are sent all the same, with empty texts and "-1" for the two rates,
  // so a slot's position in the list keeps its meaning.
  const json unfilled{{"current_file_type", ""}, {"file_name", ""},   {"file_type", ""},
                      {"shoot_mode", ""},        {"old_resolution_ratio", ""},
                      {"fps", "-1"},             {"bitrate", "-1"}};
  for (int i = 1; i < 4; ++i) EXPECT_EQ(medias[i], unfilled) << i;
}

TEST_F(ReportTest, RepairFinishCarriesOutputsOnlyOnSuccess) {
  // The values are matched to the fields by position, so a new or moved field in RepairedInfo
  // shifts them. The single empty text is the one read back below as repair_duration_eof.
  RepairedInfo failed{false, GetRepairErrorType(901).toStdString(), FixedTwo(1.5), "", FixedTwo(0), FixedTwo(0),
                      FixedTwo(1.5)};
  RepairedMedias outputs;
  // Filled for the failed repair as well, so the null checked below shows that the outputs were
  // held back and not merely absent.
  outputs[0] = MakeImportMedia(kRoleFirstLens, "VID.mp4", "video", "fisheye", 4000, 3000, 7.5, 2000000);
  report_.toolRepairFinish(failed, OneImport(), outputs);
  json event = LastEvent();
  EXPECT_EQ(event["properties"]["repair_status"], false);
  EXPECT_EQ(event["properties"]["reason_string"], "repair.repair_mp4_failed");
  EXPECT_EQ(event["properties"]["repair_duration_eof"], "");
  EXPECT_EQ(event["properties"]["repair_duration_export"], "0.00");
  EXPECT_TRUE(event["properties"]["repaired_media"].is_null());

  RepairedInfo succeeded = failed;
  succeeded.repair_status = true;
  succeeded.reason_string = GetRepairErrorType(0).toStdString();
  report_.toolRepairFinish(succeeded, OneImport(), outputs);
  event = LastEvent();
  EXPECT_EQ(event["properties"]["reason_string"], "repair.no_error");
  // Both slots are sent although only the first was filled.
  ASSERT_EQ(event["properties"]["repaired_media"].size(), 2u);
  EXPECT_EQ(event["properties"]["repaired_media"][0]["fps"], "7.50");
  EXPECT_EQ(event["properties"]["repaired_media"][0]["bitrate"], "2.00");
  EXPECT_EQ(event["properties"]["repaired_media"][0]["shoot_mode"], "fisheye");
}

TEST_F(ReportTest, FlagsAndSaveResults) {
  report_.toolRemove(true, OneImport());
  EXPECT_EQ(LastEvent()["properties"]["all_status"], true);
  // The flag is the opposite of the one in the call before, so a constant in the event would not
  // pass both checks.
  report_.toolRepairStart(false, OneImport());
  EXPECT_EQ(LastEvent()["#event_name"], "tool_repair_start");
  EXPECT_EQ(LastEvent()["properties"]["all_status"], false);
  report_.toolSaveStart(true, RepairedMedias{});
  // Default outputs still give two entries; the list is not shortened to the filled ones.
  EXPECT_EQ(LastEvent()["properties"]["repaired_media"].size(), 2u);
  report_.toolSaveFinish(false, GetSaveErrorType(6).toStdString(), FixedTwo(3.456), RepairedMedias{});
  const json event = LastEvent();
  EXPECT_EQ(event["#event_name"], "tool_save_finish");
  EXPECT_EQ(event["properties"]["save_status"], false);
  EXPECT_EQ(event["properties"]["reason_string"], "save.cancel_by_user");
  // The event carries the text made by the caller: FixedTwo has already rounded 3.456 to "3.46".
  EXPECT_EQ(event["properties"]["save_duration_total"], "3.46");
}

TEST_F(ReportTest, NothingIsStoredWithCollectionOff) {
  online_test::Settings()->setValue("preference/collect_user_data", false);
  // Rows of earlier cases are still in the file, so the check is that the number does not change.
  const size_t before = Rows().size();
  // From here on all seven operations are called once, so a single one that passed over the
  // setting would add a row.
  report_.toolButton("help");
  report_.toolImport(OneImport());
  report_.toolRemove(false, OneImport());
  report_.toolRepairStart(false, OneImport());
  report_.toolRepairFinish(RepairedInfo{}, OneImport(), RepairedMedias{});
  report_.toolSaveStart(false, RepairedMedias{});
  report_.toolSaveFinish(true, "save.no_error", "1.00", RepairedMedias{});
  EXPECT_EQ(Rows().size(), before);
}

TEST(ReportMediaTest, TextsOfTheRecords) {
  EXPECT_EQ(MediaKindText(0), "photo");
  EXPECT_EQ(MediaKindText(1), "video");
  // 2 is the first number without a kind and gives an empty text, while an unknown shoot mode
  // gives the word "unknown".
  EXPECT_EQ(MediaKindText(2), "");
  const std::pair<int, const char*> modes[] = {{0, "unknown"}, {1, "unknown"}, {2, "pano"},
                                               {3, "fisheye"}, {4, "equirectangular"},
                                               {5, "wideangle"}, {6, "halfSphere"},
                                               {7, "unknown"}};
  for (const auto& [type, text] : modes) EXPECT_EQ(ShootModeText(type), text) << type;
  EXPECT_EQ(ImportSlot(kRoleFirstLens), 0u);
  EXPECT_EQ(ImportSlot(kRoleSecondLens), 1u);
  EXPECT_EQ(ImportSlot(kRoleFirstLensReference), 2u);
  EXPECT_EQ(ImportSlot("anything"), 3u);
}

TEST(ReportMediaTest, BitRateIsRoundedAsMegabitsPerSecond) {
  // Bits per second divided by a million, then two decimals.
  const std::pair<uint64_t, const char*> rates[] = {
      {120000000, "120.00"}, {1195000, "1.20"}, {2000000, "2.00"}, {0, "0.00"}, {4999, "0.00"}};
  // 4999 bits are 0.004999 megabits, just under half a hundredth, and so round down to "0.00".
  for (const auto& [bits, text] : rates)
    EXPECT_EQ(MakeImportMedia(kRoleFirstLens, "a.mp4", "video", "pano", 1, 1, 25, bits).bitrate, text) << bits;
}

}  // namespace
}  // namespace repair

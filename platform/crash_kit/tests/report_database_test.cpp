/*
 * Checks the report database against real folders. Report files are written straight into its
 * pending and uploaded folders, which pins down how name, content and folder decide what is
 * listed, marked as uploaded or deleted. Opening a second database on the same folder shows what
 * is kept on disk. The last case tests the report text alone, from formatted annotations to the
 * values read back.
 */
#include "crash_kit/report_database.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "report_file.h"
#include "test_folder.h"

namespace crash_kit {
namespace {

// The three differ only in the last digit, and each serves both as a file name and as the uuid
// inside the report.
constexpr char kUuidA[] = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr char kUuidB[] = "0a1b2c3d-0000-4000-8000-00000000000b";
constexpr char kUuidC[] = "0a1b2c3d-0000-4000-8000-00000000000c";

TEST(ReportDatabaseTest, OpensOrCreatesTheFolder) {
  TestFolder folder;
  const std::string path = folder.path() + "/crashes";
  EXPECT_NE(ReportDatabase::Initialize(path), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(path + "/reports"));
  EXPECT_NE(ReportDatabase::Initialize(path), nullptr);  // existing

  WriteText(folder.path() + "/file", "x");
  // A plain file in the parent's place makes creation fail, which is reported as null, as is an
  // empty path.
  EXPECT_EQ(ReportDatabase::Initialize(folder.path() + "/file/crashes"), nullptr);
  EXPECT_EQ(ReportDatabase::Initialize(""), nullptr);
}

TEST(ReportDatabaseTest, UploadsSwitchPersists) {
  TestFolder folder;
  auto database = ReportDatabase::Initialize(folder.path());
  EXPECT_FALSE(database->GetSettings()->GetUploadsEnabled());
  ASSERT_TRUE(database->GetSettings()->SetUploadsEnabled(true));
  // The first database is still open here, so the setter itself must have stored the switch, not
  // the destructor.
  EXPECT_TRUE(ReportDatabase::Initialize(folder.path())->GetSettings()->GetUploadsEnabled());
  ASSERT_TRUE(database->GetSettings()->SetUploadsEnabled(false));
  EXPECT_FALSE(database->GetSettings()->GetUploadsEnabled());
}

TEST(ReportDatabaseTest, ListsFinishedReportsOldestFirst) {
  TestFolder folder;
  auto database = ReportDatabase::Initialize(folder.path());
  // The newer report (time 300) is written first and is pending, the older one (100) is in the
  // uploaded folder. Only sorting by time across both folders puts B before A.
  WriteText(database->PendingFolder() + "/" + kUuidA + ".report", ReportText(kUuidA, 300));
  WriteText(database->UploadedFolder() + "/" + kUuidB + ".report", ReportText(kUuidB, 100));
  // Not listed: unfinished, misnamed, not a report.
  WriteText(database->PendingFolder() + "/" + kUuidC + ".tmp", ReportText(kUuidC, 1));
  // Here the content is a complete report but the name is no UUID; the next file has a proper name
  // but unreadable content. Each must be left out.
  WriteText(database->PendingFolder() + "/other.report", ReportText(kUuidC, 1));
  WriteText(database->PendingFolder() + "/" + std::string(kUuidC) + ".report", "garbage");
  std::vector<Report> reports;
  ASSERT_EQ(database->GetCompletedReports(&reports), 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].uuid, kUuidB);
  EXPECT_TRUE(reports[0].uploaded);
  EXPECT_EQ(reports[0].creation_time, 100);
  EXPECT_EQ(reports[1].uuid, kUuidA);
  EXPECT_FALSE(reports[1].uploaded);

  // The report must now count as uploaded, and it stays second because its time has not changed.
  ASSERT_EQ(database->RecordUploadComplete(kUuidA), 0);
  reports.clear();
  database->GetCompletedReports(&reports);
  EXPECT_TRUE(reports[1].uploaded);
}

TEST(ReportDatabaseTest, DeleteTakesOnlyUuids) {
  TestFolder folder;
  auto database = ReportDatabase::Initialize(folder.path());
  WriteText(database->UploadedFolder() + "/" + kUuidA + ".report", ReportText(kUuidA, 1));
  WriteText(folder.path() + "/keep.report", "x");
  // Text with path parts gives EINVAL, while a well-formed UUID without a report gives ENOENT. The
  // keep.report file must still exist at the end.
  EXPECT_EQ(database->DeleteReport("../keep"), EINVAL);
  EXPECT_EQ(database->DeleteReport(kUuidB), ENOENT);
  EXPECT_EQ(database->DeleteReport(kUuidA), 0);
  std::vector<Report> reports;
  database->GetCompletedReports(&reports);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/keep.report"));
}

TEST(ReportFileTest, AnnotationsRoundTrip) {
  TestFolder folder;
  // The values hold what a line-based format could lose: a trailing comma and space, a line break
  // and a backslash. The key containing '=' is left out, so two of the three entries come back.
  const std::map<std::string, std::string> annotations{
      {"gpu", "A, B, "}, {"multi", "line\nbreak \\ slash"}, {"bad=key", "dropped"}};
  WriteText(folder.path() + "/r", ReportText(kUuidA, 5, FormatAnnotations(annotations)));
  ReportFile report;
  ASSERT_TRUE(ReadReportFile(folder.path() + "/r", &report));
  // ReportText always writes signal 11.
  EXPECT_EQ(report.signal, 11);
  EXPECT_EQ(report.annotations.size(), 2u);
  EXPECT_EQ(report.annotations["multi"], "line\nbreak \\ slash");
  EXPECT_EQ(report.annotations["gpu"], "A, B, ");
  EXPECT_TRUE(IsUuidText(NewUuid()));
  EXPECT_NE(NewUuid(), NewUuid());
}

}  // namespace
}  // namespace crash_kit

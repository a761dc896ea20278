#include "crash_manager/crash_manager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "crash_kit/report_database.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"

namespace repair {
namespace {

std::string CrashFolder() {
  return QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation)
             .first()
             .toStdString() +
         "/crashes";
}

void AddReport(const std::string& folder, const std::string& uuid, long long time) {
  std::ofstream(folder + "/" + uuid + ".report")
      << "crash report\nuuid=" << uuid << "\ntime=" << time
      << "\nsignal=11\nannotation.os=old\nbacktrace:\n";
}

std::vector<crash_kit::Report> Reports() {
  std::vector<crash_kit::Report> reports;
  crash_kit::ReportDatabase::Initialize(CrashFolder())->GetCompletedReports(&reports);
  return reports;
}

class CrashManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    server_.server().Post("/crash/loft/report", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
    });
    server_.Start();
    online_test::Settings()->setValue("service/crash_host", server_.Origin());
    auto database = crash_kit::ReportDatabase::Initialize(CrashFolder());
    AddReport(database->UploadedFolder(), kUploaded, 100);
    AddReport(database->PendingFolder(), kPending, 200);
  }

  static constexpr char kUploaded[] = "11111111-2222-4333-8444-555555555555";
  static constexpr char kPending[] = "66666666-7777-4888-9999-000000000000";
  online_test::LocalHttpServer server_;
  std::atomic<int> status_{500};
};

TEST_F(CrashManagerTest, UploadedReportsAreDroppedUnlessKept) {
  for (bool keep : {true, false}) {
    CrashManager::InstallCrashManager("Corvana File Repair 1.0.0", "49", "host-id", "de", keep);
    // Uploads run beside start-up; the collector refuses, so the pending
    // report stays pending.
    ASSERT_TRUE(online_test::WaitFor([this] { return server_.RequestCount() >= 1; }));
    online_test::Spin(100);
    std::vector<std::string> uuids;
    for (const auto& report : Reports()) uuids.push_back(report.uuid);
    if (keep) {
      EXPECT_EQ(uuids, (std::vector<std::string>{kUploaded, kPending}));
    } else {
      EXPECT_EQ(uuids, (std::vector<std::string>{kPending}));
    }
  }
  EXPECT_TRUE(crash_kit::ReportDatabase::Initialize(CrashFolder())->GetSettings()->GetUploadsEnabled());
}

void InstallAndCrash() {
  CrashManager::InstallCrashManager("Corvana File Repair 1.0.0", "49", "host-id", "de", false);
  raise(SIGSEGV);
}

TEST_F(CrashManagerTest, CrashReportCarriesTheMachineDescription) {
  status_ = 200;
  EXPECT_EXIT(InstallAndCrash(), ::testing::KilledBySignal(SIGSEGV), "Wait for crash handler start: 1");
  // The earlier pending report went up in the child; the new one is pending.
  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  const crash_kit::Report& crash = reports.back();
  EXPECT_FALSE(crash.uploaded);
  std::ifstream in(crash.file_path);
  std::map<std::string, std::string> annotations;
  std::string line;
  while (std::getline(in, line) && line != "backtrace:") {
    const auto equals = line.find('=');
    if (line.rfind("annotation.", 0) == 0) annotations[line.substr(11, equals - 11)] = line.substr(equals + 1);
  }
  EXPECT_EQ(annotations["app_version"], "Corvana File Repair 1.0.0");
  EXPECT_EQ(annotations["production"], annotations["app_version"]);
  EXPECT_EQ(annotations["build_number"], "49");
  EXPECT_EQ(annotations["uuid"], "host-id");
  EXPECT_EQ(annotations["app_locale"], "de");
  EXPECT_FALSE(annotations["os"].empty());
  EXPECT_NE(annotations["os_version"].find("bit)"), std::string::npos);
  EXPECT_TRUE(annotations.count("cpu"));
  EXPECT_TRUE(annotations.count("sys_locale"));
  const std::string gpu = annotations["gpu"];
  EXPECT_TRUE(gpu.empty() || gpu.substr(gpu.size() - 2) == ", ");
  EXPECT_EQ(annotations.size(), 10u);
}

}  // namespace
}  // namespace repair

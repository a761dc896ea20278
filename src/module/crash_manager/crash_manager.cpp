#include "crash_manager/crash_manager.h"

#include <QLocale>
#include <QStandardPaths>
#include <map>
#include <string>
#include <vector>

#include "config_language/service_hosts.h"
#include "crash_kit/crash_handler.h"
#include "crash_kit/kit_log.h"
#include "crash_kit/report_database.h"
#include "crash_manager/system.h"

namespace repair {

void CrashManager::InstallCrashManager(const QString& app_version, const QString& build_number,
                                       const QString& user_id, const QString& app_language,
                                       const bool& keep_uploaded_reports) {
  const QLocale locale = QLocale::system();
  CRASH_KIT_LOG(INFO) << "system language: "
                      << QLocale::languageToString(locale.language()).toStdString()
                      << ", country: " << QLocale::countryToString(locale.country()).toStdString();
  InstallCrashpadHandler(app_version, build_number, user_id, app_language, keep_uploaded_reports);
}

void CrashManager::UninstallCrashManager() { CRASH_KIT_LOG(INFO) << "uninstall crash handler..."; }

void InstallCrashpadHandler(const QString& app_version, const QString& build_number,
                         const QString& user_id, const QString& app_language,
                         const bool& keep_uploaded_reports) {
  CRASH_KIT_LOG(INFO) << "install crash handler..";
  const QStringList locations =
      QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
  if (locations.isEmpty() || locations.first().isEmpty()) {
    CRASH_KIT_LOG(ERROR) << "Failed to initialize crash report database.";
    return;
  }
  const std::string folder = locations.first().toStdString() + "/crashes";

  const SystemTool system;
  std::string gpu;
  for (const auto& card : system.getGraphicsCards()) gpu += card.second + ", ";
  crash_kit::HandlerOptions options;
  options.database = folder;
  options.url = (ServiceHosts::CrashHost() + "/crash/loft/report").toStdString();
  options.annotations = {
      {"app_version", app_version.toStdString()},
      {"build_number", build_number.toStdString()},
      {"production", app_version.toStdString()},
      {"uuid", user_id.toStdString()},
      {"cpu", system.getCPUName()},
      {"gpu", gpu},
      {"app_locale", app_language.toStdString()},
      {"sys_locale", QLocale::languageToString(QLocale::system().language()).toStdString()},
      {"os_version", system.getOSVersion()},
      {"os", system.getOSName()},
  };
  options.arguments = {"--no-rate-limit"};
  options.asynchronous_start = true;

  std::unique_ptr<crash_kit::ReportDatabase> database =
      crash_kit::ReportDatabase::Initialize(folder);
  crash_kit::Settings* settings = database ? database->GetSettings() : nullptr;
  if (settings == nullptr) {
    CRASH_KIT_LOG(ERROR) << "Failed to initialize crash report database.";
    return;
  }
  std::vector<crash_kit::Report> reports;
  if (database->GetCompletedReports(&reports) == 0) {
    for (const crash_kit::Report& report : reports) {
      CRASH_KIT_LOG(INFO) << "crash report.creation_time :" << report.creation_time;
      CRASH_KIT_LOG(INFO) << "crash report.uuid" << report.uuid;
      CRASH_KIT_LOG(INFO) << "crash report.uploaded :" << (report.uploaded ? 1 : 0);
      if (!keep_uploaded_reports && report.uploaded) {
        CRASH_KIT_LOG(INFO) << "crash report.uuid delete " << report.uuid;
        database->DeleteReport(report.uuid);
      }
    }
  }
  settings->SetUploadsEnabled(true);

  // Registered for the life of the process.
  static crash_kit::CrashHandler* client = new crash_kit::CrashHandler();
  client->StartHandler(options);
  CRASH_KIT_LOG(INFO) << "Wait for crash handler start: "
                      << (client->WaitForHandlerStart(-1) ? 1 : 0);
}

}  // namespace repair

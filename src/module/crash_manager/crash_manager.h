// Crash reporting set-up: starts the crash handler with a description of the
// machine in its annotations and drops reports already uploaded.
#pragma once

#include <QString>

namespace repair {

class CrashManager {
 public:
  // Logs the system language and country, then InstallCrashpadHandler.
  static void InstallCrashManager(const QString& app_version, const QString& build_number,
                                  const QString& user_id, const QString& app_language,
                                  const bool& keep_uploaded_reports);
  // Only logs: the handler stays for the life of the process.
  static void UninstallCrashManager();
};

// The database folder "crashes" in the local data folder; uploaded reports
// are deleted unless `keep_uploaded_reports`; uploads are switched on and
// the handler started.
void InstallCrashpadHandler(const QString& app_version, const QString& build_number,
                         const QString& user_id, const QString& app_language,
                         const bool& keep_uploaded_reports);

}  // namespace repair

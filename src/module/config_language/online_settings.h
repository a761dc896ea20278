// The settings and folder services the online modules use, in one place.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace repair {

class OnlineSettings {
 public:
  // The application settings file "/startup.ini" in the application-data
  // location, as a QSettings object (objects on one file share their data).
  static std::unique_ptr<QSettings> Open();

  static bool GetEnableCollectUserData();
  static QString GetLanguage();
  static void SetLanguage(const QString& language);
  static void Sync();
  static bool GetDebugMode();
  static bool GetUseTestUrl();
  static bool GetTestDumpTmp();
  static QString GetTranslationVersion();
  static void SetTranslationVersion(const QString& version);
  static bool IsStoredVersionLower(const QString& version);
  static QString GetInstallerLanguage();
  static QString GetHostId();

  // The application-local data folder, without a trailing separator.
  static QString GetLocalDataDir();
  static bool RemoveDirectory(const QString& path);
  static bool CopyDirectory(const QString& source, const QString& target, bool replace);
};

}  // namespace repair

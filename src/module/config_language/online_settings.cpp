/*
 * Reads and writes the preferences in startup.ini and offers the folder helpers that go with them.
 * Each accessor opens its own short-lived QSettings, so no settings object is held between calls
 * and a missing key yields the default given at the call. The host id is the exception: it has its
 * own file and is cached for the life of the process.
 */
#include "config_language/online_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>
#include <QVersionNumber>

namespace repair {

std::unique_ptr<QSettings> OnlineSettings::Open() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return std::make_unique<QSettings>(dir + "/startup.ini", QSettings::IniFormat);
}

bool OnlineSettings::GetEnableCollectUserData() {
  return Open()->value("preference/collect_user_data", true).toBool();
}

QString OnlineSettings::GetLanguage() { return Open()->value("preference/lang", "en").toString(); }

void OnlineSettings::SetLanguage(const QString& language) {
  auto settings = Open();
  // Writes on a change alone. Setting "en" while no language is stored therefore leaves the key
  // absent.
  if (settings->value("preference/lang", "en").toString() != language) {
    settings->setValue("preference/lang", language);
  }
}

void OnlineSettings::Sync() { Open()->sync(); }

bool OnlineSettings::GetDebugMode() { return Open()->value("ui/debug", false).toBool(); }

bool OnlineSettings::GetUseTestUrl() { return Open()->value("debug/use_test_url", false).toBool(); }

bool OnlineSettings::GetTestDumpTmp() {
  return Open()->value("debug/test_dump_tmp", false).toBool();
}

QString OnlineSettings::GetTranslationVersion() {
  return Open()->value("ui/translation_version", "0").toString();
}

void OnlineSettings::SetTranslationVersion(const QString& version) {
  auto settings = Open();
  if (settings->value("ui/translation_version", "0").toString() != version) {
    settings->setValue("ui/translation_version", version);
  }
}

bool OnlineSettings::IsStoredVersionLower(const QString& version) {
  const QString stored = Open()->value("version", "0.0.0").toString();
  // Compared number by number, not as text: 1.9.0 is lower than 1.10.0. With no stored version,
  // 0.0.0 is lower than 1.0.0.
  return QVersionNumber::fromString(stored) < QVersionNumber::fromString(version);
}

QString OnlineSettings::GetInstallerLanguage() {
  const QString setup = GetLocalDataDir() + "/setup.ini";
  if (QFileInfo::exists(setup)) {
    QSettings installer(setup, QSettings::IniFormat);
    // Without an installer entry, the language preference stands in, as it does when setup.ini is
    // absent.
    return installer.value("Install/language", GetLanguage()).toString();
  }
  return GetLanguage();
}

QString OnlineSettings::GetHostId() {
  static QMutex mutex;
  static QString cached;
  // Held through the whole lookup, so that two threads on a first call can't create two different
  // ids.
  QMutexLocker lock(&mutex);
  if (!cached.isEmpty()) return cached;
  const QString dir = GetLocalDataDir() + "/event";
  QDir().mkpath(dir);
  QFile file(dir + "/hostid");
  if (file.open(QIODevice::ReadOnly)) {
    cached = QString::fromLocal8Bit(file.readAll()).trimmed();
    file.close();
  }
  // Covers a missing, unreadable or blank file. If the new id can't be written, it still holds for
  // this process through the cache.
  if (cached.isEmpty()) {
    cached = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(cached.toLocal8Bit());
  }
  return cached;
}

QString OnlineSettings::GetLocalDataDir() {
  const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
  QString dir = dirs.isEmpty() ? QString() : dirs.first();
  while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
  return dir;
}

bool OnlineSettings::RemoveDirectory(const QString& path) {
  // QDir takes an empty path as the current directory, which would then be deleted with its
  // contents.
  if (path.isEmpty()) return false;
  QDir dir(path);
  // A folder that does not exist counts as removed.
  if (!dir.exists()) return true;
  return dir.removeRecursively();
}

bool OnlineSettings::CopyDirectory(const QString& source, const QString& target, bool replace) {
  QDir target_dir(target);
  if (!target_dir.exists() && !QDir().mkpath(target)) return false;
  QDir source_dir(source);
  // A missing source is a success, but the target folder has been created by then.
  if (!source_dir.exists()) return true;
  const auto entries = source_dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString to = target_dir.filePath(entry.fileName());
    if (entry.isDir()) {
      if (!CopyDirectory(entry.filePath(), to, replace)) return false;
      continue;
    }
    // QFile::copy does not overwrite, so without replace an existing file makes the whole copy
    // fail. Files copied before a failure stay in place.
    if (replace && QFileInfo::exists(to)) QFile::remove(to);
    if (!QFile::copy(entry.filePath(), to)) return false;
  }
  return true;
}

}  // namespace repair

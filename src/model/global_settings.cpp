/*
 * Keeps the program's preferences in an INI file and announces changes to them. A getter goes
 * through Read, which supplies the default when the key is absent; a setter passes the getter's
 * present value and the new one to Store, and emits its signal only when Store wrote something.
 * One mutex guards the settings object and the cached host id, and it is held inside Read, Store,
 * GetHostId and Sync, not while a signal is emitted. The concurrency count and the image
 * acceleration are also checked for range on the way in and on the way out.
 */
#include "model/global_settings.h"

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QVersionNumber>

#include "llog/llog.h"
#include "model/asset_key.h"
#include "model/repair_file_info.h"
#include "util/path_util.h"

namespace repair {

namespace {

// The part before the slash becomes the section of the INI file and the rest the key in it. A
// changed text here would leave values already stored under the old key unread, and the default
// would apply.
constexpr const char* kCollectUserData = "preference/collect_user_data";
constexpr const char* kLanguage = "preference/lang";
constexpr const char* kLastOpenPath = "preference/last_open_path";
constexpr const char* kLastSavePath = "preference/last_save_path";
constexpr const char* kConcurrencyCount = "performance/concurrency_count";
constexpr const char* kImageAcceleration = "performance/image_acceleration";
constexpr const char* kEnableThumbnail = "ui/enable_thumbnail";
constexpr const char* kEnableStabDefault = "ui/enable_stab_default";
constexpr const char* kNotRemindMissPopup = "ui/not_remind_miss_popup";
constexpr const char* kTranslationVersion = "ui/translation_version";
constexpr const char* kDebug = "ui/debug";
constexpr const char* kHotReload = "debug/hot_reload";
constexpr const char* kUseTestUrl = "debug/use_test_url";
constexpr const char* kExtraTmpSaveDir = "debug/extra_tmp_save_dir";
constexpr const char* kCustomRepairDir = "debug/custom_repair_dir";
constexpr const char* kForceSkipStab = "debug/force_skip_stab";
constexpr const char* kCrash = "debug/crash";
constexpr const char* kTestDumpTmp = "debug/test_dump_tmp";
constexpr const char* kVersion = "version";
constexpr const char* kAssetKey = "security/asset_decryption_key";

}  // namespace

// The static local is initialized once even when several threads come first together. The object
// is not deleted here, so it stays usable while other statics are destroyed at exit.
GlobalSettings* GlobalSettings::Instance() {
  static GlobalSettings* instance = new GlobalSettings(PathUtil::GetLocalDataDir());
  return instance;
}

GlobalSettings::GlobalSettings(const QString& settings_dir)
    : settings_(settings_dir + "/startup.ini", QSettings::IniFormat), settings_dir_(settings_dir) {
  RegisterModelMetaTypes();
}

// An INI file holds text, so a value read back from disk may come as a string whatever type was
// stored; hence the getters convert the variant themselves.
QVariant GlobalSettings::Read(const char* key, const QVariant& fallback) const {
  QMutexLocker lock(&mutex_);
  return settings_.value(key, fallback);
}

// The caller's getter has taken and released the mutex before this body runs, so locking here does
// not meet a lock already held by the same thread. The lock is also gone before the caller emits,
// so a slot may read or write settings at once.
bool GlobalSettings::Store(const char* key, const QVariant& current, const QVariant& value) {
  // Setting a value equal to the default while the key is absent writes nothing: SetLanguage("en")
  // on an empty file leaves the file without the key, and a later change of the default would then
  // apply.
  if (current == value) return false;
  QMutexLocker lock(&mutex_);
  settings_.setValue(key, value);
  return true;
}

bool GlobalSettings::GetEnableCollectUserData() const { return Read(kCollectUserData, true).toBool(); }
void GlobalSettings::SetEnableCollectUserData(bool enable) {
  if (Store(kCollectUserData, GetEnableCollectUserData(), enable)) emit enableCollectUserDataChanged(enable);
}

QString GlobalSettings::GetLanguage() const { return Read(kLanguage, "en").toString(); }
void GlobalSettings::SetLanguage(const QString& language) {
  if (Store(kLanguage, GetLanguage(), language)) emit languageChanged(language);
}

QString GlobalSettings::GetLastVisitedDir() const { return Read(kLastOpenPath, QString()).toString(); }
void GlobalSettings::SetLastVisitedDir(const QString& dir) {
  if (Store(kLastOpenPath, GetLastVisitedDir(), dir)) emit lastVisitedDirChanged(dir);
}

QString GlobalSettings::GetLastVisitedSaveDir() const {
  // The fallback is worked out at each call, so until a folder is stored the answer follows the
  // present desktop or home folder. It is a URL text, as GetDefaultSaveDir gives it.
  return Read(kLastSavePath, GetDefaultSaveDir()).toString();
}
void GlobalSettings::SetLastVisitedSaveDir(const QString& dir) {
  if (Store(kLastSavePath, GetLastVisitedSaveDir(), dir)) emit lastVisitedSaveDirChanged(dir);
}

// A stored count below 1, or a text that is no number, would let no repair
// start: it reads as the default, with one log line per settings object.
int GlobalSettings::GetConcurrencyCount() const {
  bool ok = false;
  // Read as 64 bits so that a number too large for int is seen and refused, not wrapped:
  // 3000000000 parses but exceeds 2147483647 and gives 1. "abc" fails to parse and 0 is below the
  // minimum, so both give 1 as well.
  const qlonglong count = Read(kConcurrencyCount, 1).toLongLong(&ok);
  if (ok && count >= 1 && count <= std::numeric_limits<int>::max()) return static_cast<int>(count);
  // exchange returns the old flag and sets it in one step, so of several threads that meet the bad
  // value just one logs it.
  if (!concurrency_refused_.exchange(true)) {
    LLOG(ERROR) << kConcurrencyCount << " refused: " << Read(kConcurrencyCount, 1).toString().toStdString()
                << ", read as 1";
  }
  return 1;
}
void GlobalSettings::SetConcurrencyCount(int count) {
  // Refused before Store, so the stored count and the listeners stay as they are. Unlike the
  // getter, this logs at each refusal.
  if (count < 1) {
    LLOG(ERROR) << kConcurrencyCount << " refused: " << count;
    return;
  }
  if (Store(kConcurrencyCount, GetConcurrencyCount(), count)) emit concurrencyCountChanged(count);
}

// A stored value that names no choice reads as the default, logged once.
ImageAcceleration GlobalSettings::GetImageAcceleration() const {
  bool ok = false;
  const int value = Read(kImageAcceleration, static_cast<int>(ImageAcceleration::Auto)).toInt(&ok);
  // The accepted choices are named one by one, because a cast from int would let other numbers
  // through. A new choice must be added here and in the setter, or it is refused.
  if (ok && (value == static_cast<int>(ImageAcceleration::Cpu) || value == static_cast<int>(ImageAcceleration::Auto))) {
    return static_cast<ImageAcceleration>(value);
  }
  if (!acceleration_refused_.exchange(true)) {
    LLOG(ERROR) << kImageAcceleration << " refused: "
                << Read(kImageAcceleration, QVariant()).toString().toStdString() << ", read as Auto";
  }
  return ImageAcceleration::Auto;
}
void GlobalSettings::SetImageAcceleration(ImageAcceleration acceleration) {
  if (acceleration != ImageAcceleration::Cpu && acceleration != ImageAcceleration::Auto) {
    LLOG(ERROR) << kImageAcceleration << " refused: " << static_cast<int>(acceleration);
    return;
  }
  // Both sides are cast to int so that the variants compare as plain numbers and the file holds
  // the number that the getter parses.
  if (Store(kImageAcceleration, static_cast<int>(GetImageAcceleration()), static_cast<int>(acceleration))) {
    emit imageAccelerationChanged(acceleration);
  }
}

bool GlobalSettings::GetEnableThumbnail() const { return Read(kEnableThumbnail, true).toBool(); }
void GlobalSettings::SetEnableThumbnail(bool enable) {
  if (Store(kEnableThumbnail, GetEnableThumbnail(), enable)) emit enableThumbnailChanged(enable);
}

bool GlobalSettings::GetEnableStabDefault() const { return Read(kEnableStabDefault, true).toBool(); }
void GlobalSettings::SetEnableStabDefault(bool enable) {
  if (Store(kEnableStabDefault, GetEnableStabDefault(), enable)) emit enableStabDefaultChanged(enable);
}

bool GlobalSettings::GetNotRemindMissPopup() const { return Read(kNotRemindMissPopup, true).toBool(); }
// The flag is stored just as passed, with no inversion between argument, key and signal.
void GlobalSettings::SetNotRemindMissPopup(bool remind) {
  if (Store(kNotRemindMissPopup, GetNotRemindMissPopup(), remind)) emit notRemindMissPopupChanged(remind);
}

QString GlobalSettings::GetTranslationVersion() const { return Read(kTranslationVersion, "0").toString(); }
void GlobalSettings::SetTranslationVersion(const QString& version) {
  if (Store(kTranslationVersion, GetTranslationVersion(), version)) emit onlineTranslationVersionChanged(version);
}

// The default "0.0.0" makes settings without a stored version compare lower than a real release in
// IsStoredVersionLower.
QString GlobalSettings::GetCurrentVersion() const { return Read(kVersion, "0.0.0").toString(); }
void GlobalSettings::SetCurrentVersion(const QString& version) {
  if (Store(kVersion, GetCurrentVersion(), version)) emit currentVersionChanged(version);
}

bool GlobalSettings::GetTestDumpTmp() const { return Read(kTestDumpTmp, false).toBool(); }
void GlobalSettings::SetTestDumpTmp(bool tmp) {
  if (Store(kTestDumpTmp, GetTestDumpTmp(), tmp)) emit testDumpTmpChanged(tmp);
}

bool GlobalSettings::GetDebugMode() const { return Read(kDebug, false).toBool(); }
bool GlobalSettings::GetHotReload() const { return Read(kHotReload, false).toBool(); }
bool GlobalSettings::GetUseTestUrl() const { return Read(kUseTestUrl, false).toBool(); }
QString GlobalSettings::GetExtraTmpSaveDir() const { return Read(kExtraTmpSaveDir, QString()).toString(); }
QString GlobalSettings::GetCustomRepairDir() const { return Read(kCustomRepairDir, QString()).toString(); }
bool GlobalSettings::GetForceSkipStab() const { return Read(kForceSkipStab, QString()).toBool(); }
bool GlobalSettings::GetCrash() const { return Read(kCrash, false).toBool(); }

// A value stored under the key takes precedence over the built-in constant, which serves only as
// the fallback.
QString GlobalSettings::GetAssetDecryptionKey() const {
  return Read(kAssetKey, QString::fromLatin1(kAssetDecryptionKey)).toString();
}

QString GlobalSettings::GetDefaultSaveDir() {
  // The desktop, when the system has one; otherwise the home folder, so that
  // the save dialogs never start in a folder that is not there.
  const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
  const QString desktop = desktops.isEmpty() ? QString() : desktops.first();
  // The system may report a desktop folder that does not exist, so the path is checked on disk
  // too.
  const bool usable = !desktop.isEmpty() && QFileInfo(desktop).isDir();
  // Callers get a file URL, not a plain path, and must convert it before using it with QFile or
  // QDir.
  return QUrl::fromLocalFile(usable ? desktop : QDir::homePath()).toString();
}

// Looks in memory first, then in the hostid file, and makes a new id only when both give nothing.
// The mutex is held throughout, so two threads asking at the same time cannot create two different
// ids.
QString GlobalSettings::GetHostId() {
  QMutexLocker lock(&mutex_);
  if (!host_id_.isEmpty()) return host_id_;
  const QString dir = settings_dir_ + "/event";
  // Opening a file for writing does not create its folder, so the folder must be there before the
  // write below.
  QDir().mkpath(dir);
  QFile file(dir + "/hostid");
  if (file.exists() && file.open(QIODevice::ReadOnly)) {
    host_id_ = QString::fromUtf8(file.readAll());
    file.close();
  }
  // Covers a missing file, an unreadable one and an empty one alike.
  if (host_id_.isEmpty()) {
    host_id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // When the file cannot be written, the new id still serves this object from host_id_, but a
    // later run finds no file and makes another.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(host_id_.toLocal8Bit());
      file.close();
    }
  }
  return host_id_;
}

bool GlobalSettings::IsStoredVersionLower(const QString& version) const {
  // Versions compare by number, segment by segment: 1.9.0 is lower than 1.10.0, although as text
  // it would sort after it. Equal versions give false.
  return QVersionNumber::compare(QVersionNumber::fromString(GetCurrentVersion()),
                                 QVersionNumber::fromString(version)) < 0;
}

QString GlobalSettings::GetInstallerLanguage() const {
  const QString path = settings_dir_ + "/setup.ini";
  // Without this file the user's own language setting answers; the same fallback serves below when
  // the file lacks the language key.
  if (!QFile::exists(path)) return GetLanguage();
  QSettings installer(path, QSettings::IniFormat);
  installer.beginGroup("Install");
  return installer.value("language", GetLanguage()).toString();
}

void GlobalSettings::Sync() {
  QMutexLocker lock(&mutex_);
  // Writes pending changes to disk and also takes in changes that another process has made to the
  // file.
  settings_.sync();
}

}  // namespace repair

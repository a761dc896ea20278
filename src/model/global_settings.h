// The application's settings: a Qt INI file "/startup.ini" in the local
// application-data folder, one typed getter and setter per key.
#pragma once

#include <atomic>

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>

#include "model/repair_error.h"

namespace repair {

class GlobalSettings : public QObject {
  Q_OBJECT
 public:
  // The process-wide object, made on first use.
  static GlobalSettings* Instance();
  explicit GlobalSettings(const QString& settings_dir);

  bool GetEnableCollectUserData() const;
  void SetEnableCollectUserData(bool enable);
  QString GetLanguage() const;
  void SetLanguage(const QString& language);
  QString GetLastVisitedDir() const;
  void SetLastVisitedDir(const QString& dir);
  QString GetLastVisitedSaveDir() const;
  void SetLastVisitedSaveDir(const QString& dir);
  int GetConcurrencyCount() const;
  void SetConcurrencyCount(int count);
  ImageAcceleration GetImageAcceleration() const;
  void SetImageAcceleration(ImageAcceleration acceleration);
  bool GetEnableThumbnail() const;
  void SetEnableThumbnail(bool enable);
  bool GetEnableStabDefault() const;
  void SetEnableStabDefault(bool enable);
  bool GetNotRemindMissPopup() const;
  void SetNotRemindMissPopup(bool remind);
  QString GetTranslationVersion() const;
  void SetTranslationVersion(const QString& version);
  QString GetCurrentVersion() const;
  void SetCurrentVersion(const QString& version);
  bool GetTestDumpTmp() const;
  void SetTestDumpTmp(bool tmp);

  bool GetDebugMode() const;
  bool GetHotReload() const;
  bool GetUseTestUrl() const;
  QString GetExtraTmpSaveDir() const;
  QString GetCustomRepairDir() const;
  bool GetForceSkipStab() const;
  bool GetCrash() const;

  // Key of the enciphered stabiliser assets; the built-in key unless the
  // settings file names another. Never log it.
  QString GetAssetDecryptionKey() const;

  // The desktop folder as a file URL text.
  static QString GetDefaultSaveDir();
  // The machine's persistent id, kept in "/event/hostid" beside the settings.
  QString GetHostId();
  // True when the stored "version" is lower than version.
  bool IsStoredVersionLower(const QString& version) const;
  // The language the installer chose, else the stored language.
  QString GetInstallerLanguage() const;
  QString GetSettingsDir() const { return settings_dir_; }
  void Sync();

 signals:
  void onlineTranslationVersionChanged(QString version);
  void languageChanged(QString language);
  void currentVersionChanged(QString version);
  void lastVisitedSaveDirChanged(QString last_save);
  void lastVisitedDirChanged(QString last_dir);
  void enableCollectUserDataChanged(bool enable);
  void imageAccelerationChanged(repair::ImageAcceleration image_acceleration);
  void concurrencyCountChanged(int count);
  void enableThumbnailChanged(bool enable);
  void notRemindMissPopupChanged(bool isRemind);
  void enableStabDefaultChanged(bool enable);
  void testDumpTmpChanged(bool tmp);
  void letMainWindowOnTop();
  void cancelMainWindowOnTop();

 private:
  // Stores value under key when it differs from the current value (read with
  // its default); true when it stored.
  bool Store(const char* key, const QVariant& current, const QVariant& value);
  QVariant Read(const char* key, const QVariant& fallback) const;

  // The usage-event sender reads the settings from its own thread.
  mutable QMutex mutex_;
  mutable std::atomic<bool> concurrency_refused_{false};
  mutable std::atomic<bool> acceleration_refused_{false};
  QSettings settings_;
  QString settings_dir_;
  QString host_id_;
};

}  // namespace repair

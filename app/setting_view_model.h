// The QML face of the settings ("AppSetting"): most properties forward to the
// settings object; the thumbnail switch is a value of this run.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "model/repair_error.h"

namespace repair {

class CacheManager;
class GlobalSettings;

// Type names in the properties and signals are text to Qt's meta-object system, which is why
// ImageAcceleration is written with its namespace there although the methods below leave it out.
class SettingViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString defaultSaveDir READ GetDefaultSaveDir CONSTANT)
  Q_PROPERTY(repair::ImageAcceleration imageAcceleration READ GetImageAcceleration WRITE SetImageAcceleration
                 NOTIFY imageAccelerationChanged)
  Q_PROPERTY(int concurrencyCount READ GetConcurrencyCount WRITE SetConcurrencyCount NOTIFY concurrencyCountChanged)
  Q_PROPERTY(QString lastVisitedSaveDir READ GetLastVisitedSaveDir WRITE SetLastVisitedSaveDir
                 NOTIFY lastVisitedSaveDirChanged)
  Q_PROPERTY(QString lastVisitedDir READ GetLastVisitedDir WRITE SetLastVisitedDir NOTIFY lastVisitedDirChanged)
  Q_PROPERTY(bool enableCollectUserData READ GetEnableCollectUserData WRITE SetEnableCollectUserData
                 NOTIFY enableCollectUserDataChanged)
  Q_PROPERTY(bool enableThumbnail READ GetEnableThumbnail WRITE SetEnableThumbnail NOTIFY enableThumbnailChanged)
  Q_PROPERTY(bool enableStabDefault READ GetEnableStabDefault WRITE SetEnableStabDefault
                 NOTIFY enableStabDefaultChanged)
  Q_PROPERTY(bool debugMode READ GetDebugMode NOTIFY debugModeChanged)
  Q_PROPERTY(qlonglong cacheSize READ GetCacheSize NOTIFY cacheSizeChanged)

 public:
  // The settings object is borrowed and must not be null; the cache manager is shared and may be
  // null.
  SettingViewModel(GlobalSettings* settings, std::shared_ptr<CacheManager> cache_manager);
  ~SettingViewModel() override;

  QString GetDefaultSaveDir() const;
  ImageAcceleration GetImageAcceleration() const;
  void SetImageAcceleration(ImageAcceleration value);
  int GetConcurrencyCount() const;
  void SetConcurrencyCount(int value);
  QString GetLastVisitedSaveDir() const;
  void SetLastVisitedSaveDir(const QString& value);
  QString GetLastVisitedDir() const;
  void SetLastVisitedDir(const QString& value);
  bool GetEnableCollectUserData() const;
  void SetEnableCollectUserData(bool value);
  // Answers from this object's own copy, so a later change in the settings object is not seen
  // here.
  bool GetEnableThumbnail() const { return enable_thumbnail_; }
  // Changes this run's value only; nothing is written to the settings object.
  void SetEnableThumbnail(bool value);
  bool GetEnableStabDefault() const;
  void SetEnableStabDefault(bool value);
  // The property has no setter, so QML can read the debug mode but not change it.
  bool GetDebugMode() const;
  qlonglong GetCacheSize() const;

  // Does nothing when there is no cache manager.
  Q_INVOKABLE void clearCache();
  // Resets the last save folder to the desktop when it no longer names a folder.
  Q_INVOKABLE void checkAndUpdateLastSaveDir();
  // Measures the caches again (the settings panel asks when it opens).
  Q_INVOKABLE void refreshCacheSize();

 signals:
  // Emitted when the settings object emits its signal of the same name, whoever made the change,
  // so QML also follows changes that did not come through this class.
  void imageAccelerationChanged(repair::ImageAcceleration value);
  void concurrencyCountChanged(int value);
  void lastVisitedSaveDirChanged(QString value);
  void lastVisitedDirChanged(QString value);
  void enableCollectUserDataChanged(bool value);
  // Emitted by SetEnableThumbnail itself, not relayed from the settings object.
  void enableThumbnailChanged(bool value);
  void enableStabDefaultChanged(bool value);
  void debugModeChanged(bool value);
  // Relayed from the cache manager; without one it is not emitted.
  void cacheSizeChanged(qlonglong value);

 private:
  // Not owned or deleted here. The forwarding methods use it without a null check, so it must
  // outlive this object.
  GlobalSettings* settings_;
  // Shared ownership keeps the manager alive as long as this view model; each use checks for null
  // first.
  std::shared_ptr<CacheManager> cache_manager_;
  // Has no default value: the constructor has to initialise it.
  bool enable_thumbnail_;
};

}  // namespace repair

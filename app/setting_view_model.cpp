/*
 * Passes QML's reads and writes on to the settings object and the cache manager, and relays their
 * change signals as its own. The setters of forwarded values emit nothing themselves, so QML hears
 * of a change only when the settings object signals it. The thumbnail switch is the exception: it
 * is read from the settings once, then kept, compared and signalled here.
 */
#include "setting_view_model.h"

#include <QFileInfo>

#include "cache_manager.h"
#include "model/global_settings.h"
#include "util/path_util.h"

namespace repair {

// The settings pointer is dereferenced at once, so it must not be null; the cache manager may be.
// The thumbnail switch is read through the parameter, so it does not depend on the order of the
// members.
SettingViewModel::SettingViewModel(GlobalSettings* settings, std::shared_ptr<CacheManager> cache_manager)
    : settings_(settings), cache_manager_(std::move(cache_manager)), enable_thumbnail_(settings->GetEnableThumbnail()) {
  connect(settings_, &GlobalSettings::imageAccelerationChanged, this, &SettingViewModel::imageAccelerationChanged);
  connect(settings_, &GlobalSettings::concurrencyCountChanged, this, &SettingViewModel::concurrencyCountChanged);
  connect(settings_, &GlobalSettings::lastVisitedSaveDirChanged, this, &SettingViewModel::lastVisitedSaveDirChanged);
  connect(settings_, &GlobalSettings::lastVisitedDirChanged, this, &SettingViewModel::lastVisitedDirChanged);
  connect(settings_, &GlobalSettings::enableCollectUserDataChanged, this,
          &SettingViewModel::enableCollectUserDataChanged);
  connect(settings_, &GlobalSettings::enableStabDefaultChanged, this, &SettingViewModel::enableStabDefaultChanged);
  // This tests the member, since the parameter has already been moved from.
  if (cache_manager_) {
    // Passing this as the context ends the connection when the view model is destroyed, so the
    // lambda cannot run on a dead object.
    connect(cache_manager_.get(), &CacheManager::cacheSizeChanged, this,
            [this](int64_t size) { emit cacheSizeChanged(size); });
  }
}

SettingViewModel::~SettingViewModel() = default;

QString SettingViewModel::GetDefaultSaveDir() const { return GlobalSettings::GetDefaultSaveDir(); }

ImageAcceleration SettingViewModel::GetImageAcceleration() const { return settings_->GetImageAcceleration(); }

void SettingViewModel::SetImageAcceleration(ImageAcceleration value) { settings_->SetImageAcceleration(value); }

int SettingViewModel::GetConcurrencyCount() const { return settings_->GetConcurrencyCount(); }

void SettingViewModel::SetConcurrencyCount(int value) { settings_->SetConcurrencyCount(value); }

QString SettingViewModel::GetLastVisitedSaveDir() const { return settings_->GetLastVisitedSaveDir(); }

void SettingViewModel::SetLastVisitedSaveDir(const QString& value) { settings_->SetLastVisitedSaveDir(value); }

QString SettingViewModel::GetLastVisitedDir() const { return settings_->GetLastVisitedDir(); }

void SettingViewModel::SetLastVisitedDir(const QString& value) { settings_->SetLastVisitedDir(value); }

bool SettingViewModel::GetEnableCollectUserData() const { return settings_->GetEnableCollectUserData(); }

void SettingViewModel::SetEnableCollectUserData(bool value) { settings_->SetEnableCollectUserData(value); }

void SettingViewModel::SetEnableThumbnail(bool value) {
  // Setting the same value again emits nothing, which keeps QML bindings from being evaluated
  // again for no change.
  if (enable_thumbnail_ == value) return;
  enable_thumbnail_ = value;
  emit enableThumbnailChanged(value);
}

bool SettingViewModel::GetEnableStabDefault() const { return settings_->GetEnableStabDefault(); }

void SettingViewModel::SetEnableStabDefault(bool value) { settings_->SetEnableStabDefault(value); }

bool SettingViewModel::GetDebugMode() const { return settings_->GetDebugMode(); }

// Without a cache manager the size reads as 0, and clearing or refreshing does nothing.
qlonglong SettingViewModel::GetCacheSize() const { return cache_manager_ ? cache_manager_->GetCacheSize() : 0; }

void SettingViewModel::clearCache() {
  if (cache_manager_) cache_manager_->ClearCache();
}

void SettingViewModel::refreshCacheSize() {
  if (cache_manager_) cache_manager_->Refresh();
}

// The stored value is converted to a local path before the test. A path that now names a plain
// file is replaced as well, because only a folder passes. The new value goes through the setter,
// so it reaches the settings object like a choice made in QML.
void SettingViewModel::checkAndUpdateLastSaveDir() {
  const QString path = PathUtil::UrlToLocalPath(GetLastVisitedSaveDir());
  if (!path.isEmpty() && QFileInfo(path).isDir()) return;
  SetLastVisitedSaveDir(GetDefaultSaveDir());
}

}  // namespace repair

#include "cache_manager.h"

#include <QFile>
#include <QFileInfo>

#include "util/path_util.h"

namespace repair {

CacheManager::CacheManager() {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CacheManager::Measure);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &CacheManager::Measure);
}

void CacheManager::AddWatchPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    if (watched_.contains(path)) continue;
    watched_.append(path);
    if (QFileInfo::exists(path)) watcher_.addPath(path);
  }
  Measure();
}

void CacheManager::SetKeepFiles(const QStringList& paths) { keep_ = paths; }

void CacheManager::ClearCache() {
  for (const QString& path : watched_) {
    const QFileInfo info(path);
    if (info.isDir()) {
      PathUtil::ClearDirectory(path, keep_);
    } else if (info.exists() && !keep_.contains(info.absoluteFilePath())) {
      QFile::remove(path);
    }
  }
  Measure();
}

void CacheManager::Measure() {
  qint64 total = 0;
  for (const QString& path : watched_) {
    const QFileInfo info(path);
    total += info.isDir() ? PathUtil::GetDirectorySize(path, {}) : (info.exists() ? info.size() : 0);
  }
  if (total == size_) return;
  size_ = total;
  emit cacheSizeChanged(size_);
}

}  // namespace repair

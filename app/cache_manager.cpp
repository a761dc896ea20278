#include "cache_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <algorithm>

#include "util/path_util.h"
#include "util/signal_filter.h"

namespace repair {

CacheManager::CacheManager() : watcher_(new QFileSystemWatcher(this)), filter_(new SignalFilter(this)) {
  qRegisterMetaType<int64_t>("int64_t");
  connect(watcher_, &QFileSystemWatcher::fileChanged, filter_, &SignalFilter::onSignalSend);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, filter_, &SignalFilter::onSignalSend);
  connect(this, &CacheManager::pathsConfigUpdated, filter_, &SignalFilter::onSignalSend);
  connect(filter_, &SignalFilter::timeout, this, &CacheManager::onPathChanged);
}

CacheManager::~CacheManager() = default;

void CacheManager::AddWatchPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!path.isEmpty() && !paths_.contains(absolute)) paths_.append(absolute);
  }
  SyncWatcher();
  emit pathsConfigUpdated();
}

void CacheManager::RemoveWatchPaths(const QStringList& paths) {
  for (const QString& path : paths) paths_.removeAll(QFileInfo(path).absoluteFilePath());
  SyncWatcher();
  emit pathsConfigUpdated();
}

void CacheManager::RemoveAllWatchPaths() {
  paths_.clear();
  SyncWatcher();
  emit pathsConfigUpdated();
}

void CacheManager::SetKeepFiles(const QStringList& paths) { keep_.append(paths); }

void CacheManager::SetFilesInUse(std::function<QStringList()> files_in_use) {
  files_in_use_ = std::move(files_in_use);
}

QStringList CacheManager::GetWatchPaths() const {
  QStringList files;
  QStringList folders;
  for (const QString& path : paths_) (QFileInfo(path).isFile() ? files : folders).append(path);
  return files + folders;
}

void CacheManager::SyncWatcher() {
  QStringList wanted;
  for (const QString& path : paths_) {
    QString watched = path;
    while (!QFileInfo::exists(watched) && QFileInfo(watched).absolutePath() != watched)
      watched = QFileInfo(watched).absolutePath();
    if (QFileInfo::exists(watched) && !wanted.contains(watched)) wanted.append(watched);
  }
  const QStringList current = watcher_->files() + watcher_->directories();
  for (const QString& path : current) {
    if (!wanted.contains(path)) watcher_->removePath(path);
  }
  for (const QString& path : wanted) {
    if (!current.contains(path)) watcher_->addPath(path);  // a refused path stays unwatched
  }
}

int64_t CacheManager::CalculateCacheSize() const {
  QStringList spared = keep_;
  if (files_in_use_) spared.append(files_in_use_());
  int64_t total = 0;
  for (const QString& path : paths_) {
    const QFileInfo info(path);
    if (info.isDir()) {
      total += PathUtil::GetDirectorySize(path, spared);
    } else if (!spared.contains(path, Qt::CaseSensitive)) {
      total += PathUtil::GetFileSize(path);
    }
  }
  return total;
}

void CacheManager::onPathChanged() {
  SyncWatcher();
  const int64_t size = CalculateCacheSize();
  if (size == size_) return;
  size_ = size;
  emit cacheSizeChanged(size);
}

void CacheManager::ClearCache() {
  // The files to remove are listed before those in use are asked for, so a
  // file made meanwhile by a running job is never among the removed ones.
  QStringList files;
  QStringList folders;
  for (const QString& path : paths_) {
    const QFileInfo info(path);
    if (info.isDir()) {
      folders.append(path);
    } else if (info.exists()) {
      files.append(path);
    }
  }
  QStringList listed;
  for (const QString& folder : folders) PathUtil::FindFiles(folder, listed, QString());
  QStringList keep = keep_;
  if (files_in_use_) keep.append(files_in_use_());
  for (const QString& file : files + listed) {
    if (!keep.contains(file, Qt::CaseSensitive)) QFile::remove(file);
  }
  // Sub-folders left empty go, deepest first; the watched folders stay.
  QStringList emptied;
  for (const QString& file : listed) {
    for (const QString& folder : folders) {
      if (!file.startsWith(folder + "/")) continue;
      for (QString dir = QFileInfo(file).absolutePath(); dir.startsWith(folder + "/");
           dir = QFileInfo(dir).absolutePath()) {
        if (!emptied.contains(dir)) emptied.append(dir);
      }
    }
  }
  std::sort(emptied.begin(), emptied.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& dir : emptied) QDir().rmdir(dir);
  onPathChanged();
}

}  // namespace repair

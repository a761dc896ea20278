// The caches the settings panel shows and clears: the files and folders it
// watches, the files that clearing keeps, and the files that are in use right
// now, which clearing spares as well. The size shown is what clearing can
// remove: neither the kept files nor those in use count.
#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>

class QFileSystemWatcher;

namespace repair {

class SignalFilter;

class CacheManager : public QObject {
  Q_OBJECT
 public:
  CacheManager();
  ~CacheManager() override;

  // A path that does not exist yet is watched from the moment it appears.
  void AddWatchPaths(const QStringList& paths);
  void RemoveWatchPaths(const QStringList& paths);
  void RemoveAllWatchPaths();
  // Appended to the kept files; kept files inside a watched folder are not counted.
  void SetKeepFiles(const QStringList& paths);
  // Asked at each clearing, after the files to remove were listed, and at
  // each measuring: the files that must stay because something uses them.
  void SetFilesInUse(std::function<QStringList()> files_in_use);
  // The watched files, then the watched folders (and paths not there yet).
  QStringList GetWatchPaths() const;
  int64_t CalculateCacheSize() const;
  int64_t GetCacheSize() const { return size_; }
  void ClearCache();
  // Measures now, as after a change.
  void Refresh() { onPathChanged(); }

 signals:
  void pathsConfigUpdated();
  void cacheSizeChanged(int64_t size);

 private slots:
  void onPathChanged();

 private:
  // Watches every path that exists and, for one that does not, the nearest
  // folder above it that does, so that its creation is noticed.
  void SyncWatcher();

  QFileSystemWatcher* watcher_;
  SignalFilter* filter_;
  QStringList paths_;
  QStringList keep_;
  std::function<QStringList()> files_in_use_;
  int64_t size_ = 0;
};

}  // namespace repair

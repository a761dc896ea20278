// The caches the settings panel shows and clears: watched files and folders,
// their measured size, and files that clearing keeps.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

namespace repair {

class CacheManager : public QObject {
  Q_OBJECT
 public:
  CacheManager();

  void AddWatchPaths(const QStringList& paths);
  void SetKeepFiles(const QStringList& paths);
  // The last measured size of everything watched, in bytes.
  qint64 CacheSize() const { return size_; }
  // Removes every watched file and folder content that is not kept, then measures again.
  void ClearCache();

 signals:
  void cacheSizeChanged(qint64 size);

 private:
  void Measure();

  QFileSystemWatcher watcher_;
  QStringList watched_;
  QStringList keep_;
  qint64 size_ = 0;
};

}  // namespace repair

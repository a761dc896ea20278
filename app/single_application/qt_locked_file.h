// A file with shared or exclusive advisory locks between processes (flock);
// giving up an exclusive lock deletes the file.
#pragma once

#include <QFile>

namespace loft {

class QtLockedFile : public QFile {
 public:
  enum LockKind { NoLock = 0, ReadLock = 1, WriteLock = 2 };

  QtLockedFile() = default;
  explicit QtLockedFile(const QString& name) : QFile(name) {}
  ~QtLockedFile() override;

  // Takes the lock of the given kind; without block it fails at once when another
  // open file holds a conflicting lock.
  bool lock(LockKind kind, bool block = true);
  bool unlock();
  bool holdsLock() const { return lock_kind_ != NoLock; }
  LockKind currentLockKind() const { return lock_kind_; }

 private:
  // Whether the open handle still names the file at fileName() (an unlocking
  // process may have deleted it after we opened it).
  bool HandleMatchesPath() const;

  LockKind lock_kind_ = NoLock;
};

}  // namespace loft

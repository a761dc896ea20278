#include "single_application/qt_locked_file.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "llog/llog.h"

namespace loft {

QtLockedFile::~QtLockedFile() {
  if (isOpen()) unlock();
}

bool QtLockedFile::HandleMatchesPath() const {
  struct stat by_handle {};
  struct stat by_path {};
  if (fstat(handle(), &by_handle) != 0) return false;
  if (stat(QFile::encodeName(fileName()).constData(), &by_path) != 0) return false;
  return by_handle.st_dev == by_path.st_dev && by_handle.st_ino == by_path.st_ino;
}

bool QtLockedFile::lock(LockKind kind, bool block) {
  if (!isOpen()) {
    LLOG(VERBOSE) << "QtLockedFile::lock(): file is not opened";
    return false;
  }
  if (kind == NoLock) return unlock();
  if (kind == lock_kind_) return true;
  if (lock_kind_ != NoLock) unlock();

  const int operation = (kind == ReadLock ? LOCK_SH : LOCK_EX) | (block ? 0 : LOCK_NB);
  // A lock on a file that its previous holder has already deleted guards nothing:
  // reopen the path and lock again until the lock sits on the file that is there.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int result;
    do {
      result = flock(handle(), operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      if (errno != EWOULDBLOCK)
        LLOG(VERBOSE) << "QtLockedFile::lock(): flock: " << std::strerror(errno);
      return false;
    }
    if (HandleMatchesPath()) {
      lock_kind_ = kind;
      return true;
    }
    flock(handle(), LOCK_UN);
    const OpenMode mode = openMode();
    close();
    if (!open(mode)) {
      LLOG(VERBOSE) << "QtLockedFile::lock(): cannot reopen " << fileName().toUtf8().constData();
      return false;
    }
  }
  return false;
}

bool QtLockedFile::unlock() {
  if (!isOpen()) {
    qWarning("QtLockedFile::unlock(): file is not opened");
    return false;
  }
  if (lock_kind_ == NoLock) return true;
  // An exclusive holder deletes the file while still holding the lock, so that
  // nobody takes a lock on the path that is about to disappear. Shared holders
  // leave it: others may still hold it.
  if (lock_kind_ == WriteLock) QFile::remove(fileName());
  if (flock(handle(), LOCK_UN) != 0) {
    LLOG(VERBOSE) << "QtLockedFile::unlock(): flock: " << std::strerror(errno);
    return false;
  }
  lock_kind_ = NoLock;
  return true;
}

}  // namespace loft

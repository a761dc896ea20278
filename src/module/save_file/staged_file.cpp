#include "save_file/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace repair {

namespace {

// How much is written before it is handed to the disk: large enough for the
// disk to write it in one go, small enough that finishing waits for little.
constexpr qint64 kWriteBehindStep = 16 << 20;

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Follows symbolic links (also dangling ones) so the link stays and its
// target receives the file.
QString ResolveLinks(const QString& path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) {
    info.setFile(info.symLinkTarget());
  }
  return info.isSymLink() ? path : info.filePath();
}

}  // namespace

StagedFile::StagedFile(const QString& destination) : destination_(ResolveLinks(destination)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_ && !temp_path_.isEmpty()) ::unlink(QFile::encodeName(temp_path_).constData());
}

int StagedFile::CreateBeside(const QString& path, const char* suffix, QString* created) {
  const QFileInfo info(path);
  const QString prefix = info.path() + "/." + info.fileName() + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString candidate =
        prefix + QString::number(QRandomGenerator::global()->generate64(), 36) + suffix;
    // 0666 less the umask, as for any new file.
    const int fd = ::open(QFile::encodeName(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *created = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool StagedFile::Open() {
  struct stat existing {};
  const QByteArray native = QFile::encodeName(destination_);
  const bool exists = ::stat(native.constData(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    error_ = "the destination is a folder";
    return false;
  }
  fd_ = CreateBeside(destination_, ".part", &temp_path_);
  if (fd_ < 0) {
    error_ = ErrnoText();
    return false;
  }
  // A replaced file keeps its permissions.
  if (exists) ::fchmod(fd_, existing.st_mode & 07777);
  return true;
}

qint64 StagedFile::Write(const char* data, qint64 size) {
  qint64 done = 0;
  while (fd_ >= 0 && done < size) {
    const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? ErrnoText() : QString("nothing written");
      break;
    }
    done += n;
  }
  written_ += done;
  WriteBehind();
  return done;
}

void StagedFile::WriteBehind() {
  if (fd_ < 0 || written_ - submitted_ < kWriteBehindStep) return;
  if (!write_behind_) {
    submitted_ = written_;
    return;
  }
  if (::sync_file_range(fd_, submitted_, written_ - submitted_, SYNC_FILE_RANGE_WRITE) != 0 ||
      (submitted_ > durable_ &&
       ::sync_file_range(fd_, durable_, submitted_ - durable_,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)) {
    // Not on this file system: everything waits for Finish.
    write_behind_ = false;
    submitted_ = written_;
    return;
  }
  durable_ = submitted_;
  submitted_ = written_;
}

bool StagedFile::Finish() {
  if (fd_ < 0) return false;
  bool ok = ::fsync(fd_) == 0;
  if (!ok) error_ = ErrnoText();
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error_ = ErrnoText();
  }
  fd_ = -1;
  if (ok) durable_ = written_;
  return ok;
}

}  // namespace repair

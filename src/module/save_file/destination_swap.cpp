#include "save_file/destination_swap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "llog/llog.h"
#include "util/qt_log.h"

namespace repair {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool PosixRename(const QString& from, const QString& to) {
  return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

DestinationSwap::DestinationSwap(Rename rename)
    : rename_(rename ? std::move(rename) : Rename(PosixRename)) {}

bool DestinationSwap::MoveAside(const QString& destination, std::vector<Backup>* backups) {
  struct stat existing {};
  if (::lstat(Native(destination).constData(), &existing) != 0) return true;  // nothing there
  // The backup name is taken by an empty file first so that the rename
  // cannot land on a file of someone else's.
  QString path;
  const int fd = StagedFile::CreateBeside(destination, ".bak", &path);
  if (fd < 0) {
    error_ = destination + ": " + ErrnoText();
    return false;
  }
  ::close(fd);
  if (!rename_(destination, path)) {
    error_ = destination + ": " + ErrnoText();
    ::unlink(Native(path).constData());
    return false;
  }
  backups->push_back({destination, path});
  return true;
}

bool DestinationSwap::Commit(const std::vector<StagedFile*>& files) {
  // Every backup is made before any new file goes in, so a destination named
  // twice is backed up once, with its old content.
  std::vector<Backup> backups;
  std::vector<StagedFile*> placed;
  for (StagedFile* file : files) {
    if (!MoveAside(file->destination(), &backups)) {
      Restore(placed, backups);
      return false;
    }
  }
  for (StagedFile* file : files) {
    if (!rename_(file->temp_path(), file->destination())) {
      error_ = file->destination() + ": " + ErrnoText();
      Restore(placed, backups);
      return false;
    }
    file->MarkPlaced();
    placed.push_back(file);
  }
  for (const Backup& backup : backups) ::unlink(Native(backup.path).constData());
  return true;
}

void DestinationSwap::Restore(const std::vector<StagedFile*>& placed,
                              const std::vector<Backup>& backups) {
  for (StagedFile* file : placed) ::unlink(Native(file->destination()).constData());
  for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
    // Kept under its backup name when it cannot go back, rather than lost.
    LLOG_IF(ERROR, !rename_(it->path, it->destination))
        << "restore tofile failed！" << it->destination << " kept as " << it->path;
  }
}

}  // namespace repair

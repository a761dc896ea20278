// Puts finished staged files in place of their destinations all together:
// each existing destination is first moved aside to a hidden backup name in
// its folder; when any rename fails, the new files are removed and the
// backups renamed back, so the destinations are as they were.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "save_file/staged_file.h"

namespace repair {

class DestinationSwap {
 public:
  // Renames from onto to; true on success (errno tells why not).
  using Rename = std::function<bool(const QString& from, const QString& to)>;

  // Uses rename(2) when no rename is given.
  explicit DestinationSwap(Rename rename = {});

  // All files must have been finished. True when every one is in place.
  bool Commit(const std::vector<StagedFile*>& files);
  const QString& error() const { return error_; }

 private:
  struct Backup {
    QString destination;
    QString path;
  };

  bool MoveAside(const QString& destination, std::vector<Backup>* backups);
  void Restore(const std::vector<StagedFile*>& placed, const std::vector<Backup>& backups);

  Rename rename_;
  QString error_;
};

}  // namespace repair

// One destination written under a hidden temporary name in its own folder,
// so the file that is there stays untouched until the new one is complete.
// The data goes on to the disk in steps while it is written, so that what
// has reached the disk can be shown and finishing has little left to flush.
#pragma once

#include <QString>

namespace repair {

class StagedFile {
 public:
  explicit StagedFile(const QString& destination);
  // Removes the temporary file unless it was put in place.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file; fails when the destination is a folder.
  bool Open();
  // Writes all of size bytes; returns the number written.
  qint64 Write(const char* data, qint64 size);
  // Flushes the data to the disk and closes the file.
  bool Finish();
  // Bytes written that have reached the disk (all of them after Finish).
  qint64 durable() const { return durable_; }
  // Called once the temporary file has been renamed onto the destination.
  void MarkPlaced() { placed_ = true; }

  // The path that receives the file (symbolic links followed).
  const QString& destination() const { return destination_; }
  const QString& temp_path() const { return temp_path_; }
  const QString& error() const { return error_; }

  // Creates an empty file of a fresh hidden name beside path ("." + name +
  // "." + random + suffix) and returns its descriptor, or -1.
  static int CreateBeside(const QString& path, const char* suffix, QString* created);

 private:
  QString destination_;
  QString temp_path_;
  QString error_;
  // Hands the stretch written since the last step to the disk and waits
  // for the stretch before it.
  void WriteBehind();

  int fd_ = -1;
  bool placed_ = false;
  qint64 written_ = 0;
  qint64 submitted_ = 0;  // the end of what was handed to the disk
  qint64 durable_ = 0;
  bool write_behind_ = true;  // false where the file system refuses it
};

}  // namespace repair

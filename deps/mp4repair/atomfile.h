// Raw file handle of the repair engine: bytes and big-endian integers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mp4_paths.h"

namespace cvn::mp4repair {

class AtomFile {
 public:
  AtomFile() = default;
  ~AtomFile();
  AtomFile(const AtomFile&) = delete;
  AtomFile& operator=(const AtomFile&) = delete;

  // Opens a UTF-8 path for reading; records the file size.
  bool OpenRead(const std::string& path);
  // Creates or truncates a UTF-8 path for writing; size 0. A file that is one
  // of `keep` (checked on the opened descriptor, before anything is cut) is
  // left as it was and the open fails.
  bool OpenWrite(const std::string& path, const std::vector<FileId>& keep = {});
  void Close();

  int64_t Tell() const;
  void Seek(int64_t position);
  void Rewind();
  // Size recorded at open, or the furthest position written; -1 when closed.
  int64_t Size() const { return size_; }
  bool AtEnd() const;

  // These throw a text on a short read.
  uint32_t ReadUInt32();
  uint64_t ReadUInt64();
  void ReadBytes(void* buffer, int64_t count);
  std::vector<uint8_t> ReadVector(int64_t count);

  // Negative without a file, 0 when nothing was written, else 1 (integers)
  // or the byte count.
  int WriteUInt32(uint32_t value);
  int WriteUInt64(uint64_t value);
  int64_t WriteBytes(const void* data, int64_t count);
  int64_t WriteVector(const std::vector<uint8_t>& bytes);
  // Appends `count` bytes of `source` from `offset` at the write position,
  // by the kernel where it can; the number copied. Throws "Could not read
  // chars" when the source ends early. The watch sees every step of it.
  int64_t CopyFrom(AtomFile& source, int64_t offset, int64_t count);
  // Called during copies with the write position reached; false stops the
  // copy there and every later one (Stopped).
  void Watch(std::function<bool(int64_t position)> watch) { watch_ = std::move(watch); }
  bool Stopped() const { return stopped_; }

  bool IsOpen() const { return file_ != nullptr; }
  int Descriptor() const { return file_ ? fileno(file_) : -1; }
  // Device and inode of the open file.
  bool Identify(FileId* id) const { return IdentifyFile(file_, id); }
  // True once a write failed since the file was opened.
  bool WriteFailed() const { return write_failed_; }
  // The system's code of the first failed open for writing, write, flush or
  // cut; 0 when none failed.
  int error() const { return error_; }
  // Flushes buffered writes; false on failure.
  bool Flush();
  // Cuts the file to `size` when it is longer; false on failure.
  bool Truncate(int64_t size);

 private:
  void GrowSize();
  // Marks the file's writing failed with the system's code (EIO when the
  // system gave none).
  void Failed(int error);

  FILE* file_ = nullptr;
  int64_t size_ = -1;
  bool write_failed_ = false;
  int error_ = 0;
  bool stopped_ = false;
  std::function<bool(int64_t)> watch_;
};

}  // namespace cvn::mp4repair

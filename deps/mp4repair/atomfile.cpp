/*
 * Wraps one stdio stream for big-endian reads and writes, with the file size tracked beside it.
 * Reads throw a text when bytes are missing, while failed writes are recorded and show up in the
 * return value, in Flush and in the error code. Opening closes the previous file first, and a
 * failed open leaves the object closed. Bulk copies bypass the stream and work on its descriptor,
 * so the stream is flushed before them and repositioned after them.
 */
#include "atomfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "atomerror.h"
#include "awl/file_util.h"
#include "media_copy.h"
#include "posix_system/native_path.h"

namespace cvn::mp4repair {

AtomFile::~AtomFile() { Close(); }

bool AtomFile::OpenRead(const std::string& path) {
  Close();
  if (path.empty()) return false;
  file_ = awl::OpenFile(path, "rb");
  if (!file_) return false;
  // The size of the file opened, whatever the path names meanwhile.
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0) {
    Close();
    return false;
  }
  size_ = int64_t(st.st_size);
  return true;
}

bool AtomFile::OpenWrite(const std::string& path, const std::vector<FileId>& keep) {
  Close();
  error_ = 0;
  if (path.empty()) return false;
  // Opened without truncating: the file is only cut once it is known to be
  // none of the files to keep.
  const int fd = open(posix::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st {};
  // When fstat fails, the file cannot be told apart from those to keep, so it counts as kept. Such
  // a refusal leaves the error code at 0.
  const bool known = fstat(fd, &st) == 0;
  const FileId id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  const bool kept = !known || std::find(keep.begin(), keep.end(), id) != keep.end();
  // A new file is not cut: cutting makes the file system flush it on close.
  if (kept || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
    // A file to keep is refused, not failed.
    if (!kept) error_ = errno;
    close(fd);
    return false;
  }
  // fdopen with "wb" does not truncate, so the cut above is the only one. From here the stream
  // owns the descriptor, and Close releases both.
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error_ = errno;
    close(fd);
    return false;
  }
  size_ = 0;
  write_failed_ = false;
  stopped_ = false;
  return true;
}

void AtomFile::Close() {
  awl::CloseFile(file_);
  file_ = nullptr;
  size_ = -1;
}

int64_t AtomFile::Tell() const {
  if (!file_) return -1;
  return ftello(file_);
}

void AtomFile::Seek(int64_t position) {
  if (file_) fseeko(file_, position, SEEK_SET);
}

void AtomFile::Rewind() {
  if (file_) std::rewind(file_);
}

// Compares with the recorded size, so it is true as soon as the last byte is read, without a
// failed read first. A closed file or a failing position also counts as the end, which lets read
// loops finish.
bool AtomFile::AtEnd() const {
  if (!file_) return true;
  const int64_t position = ftello(file_);
  if (position < 0) return true;
  return position >= size_;
}

uint32_t AtomFile::ReadUInt32() {
  uint8_t b[4];
  if (!file_ || std::fread(b, 1, 4, file_) != 4) Fail("Could not read atom length");
  // The casts keep the shifts unsigned. Bytes 00 00 01 02 give 258.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint64_t AtomFile::ReadUInt64() {
  // The high word gets a statement of its own because the operands of | have no fixed order of
  // evaluation.
  const uint64_t high = ReadUInt32();
  return (high << 32) | ReadUInt32();
}

void AtomFile::ReadBytes(void* buffer, int64_t count) {
  if (count <= 0) return;
  if (!file_ || std::fread(buffer, 1, size_t(count), file_) != size_t(count)) {
    Fail("Could not read chars");
  }
}

// The request is trimmed to what the file still holds before memory is allocated: 100 bytes asked
// with 40 left returns 40. It throws only when the position is unknown or the file yields less
// than its recorded size.
std::vector<uint8_t> AtomFile::ReadVector(int64_t count) {
  const int64_t position = Tell();
  if (position < 0) Fail("Could not read at position");
  int64_t available = size_ - position;
  if (available < 0) available = 0;
  const int64_t n = count < available ? count : available;
  std::vector<uint8_t> bytes(size_t(n > 0 ? n : 0));
  if (n > 0 && std::fread(bytes.data(), 1, size_t(n), file_) != size_t(n)) {
    Fail("Could not read at position");
  }
  return bytes;
}

void AtomFile::Failed(int error) {
  write_failed_ = true;
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

// The size only grows. Seeking back to patch a header at the start of a 1000-byte file leaves it
// at 1000.
void AtomFile::GrowSize() {
  const int64_t position = ftello(file_);
  if (position > size_) size_ = position;
}

int AtomFile::WriteUInt32(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                        uint8_t(value)};
  const int64_t written = WriteBytes(b, 4);
  return written < 0 ? -1 : written == 4 ? 1 : 0;
}

int AtomFile::WriteUInt64(uint64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (56 - 8 * i));
  const int64_t written = WriteBytes(b, 8);
  return written < 0 ? -1 : written == 8 ? 1 : 0;
}

int64_t AtomFile::WriteBytes(const void* data, int64_t count) {
  if (!file_) return -1;
  if (count <= 0) return 0;
  const size_t written = std::fwrite(data, 1, size_t(count), file_);
  // The stream's error flag stays set, so an earlier failed flush is recorded even when this call
  // accepts all its bytes.
  if (written != size_t(count) || std::ferror(file_)) {
    Failed(errno);
    if (written == 0) return 0;
  }
  GrowSize();
  return int64_t(written);
}

int64_t AtomFile::WriteVector(const std::vector<uint8_t>& bytes) {
  return WriteBytes(bytes.data(), int64_t(bytes.size()));
}

int64_t AtomFile::CopyFrom(AtomFile& source, int64_t offset, int64_t count) {
  if (!file_ || !source.file_) return -1;
  if (count <= 0 || stopped_) return 0;
  // Buffered bytes must reach the file before the descriptor is written to directly; flushed
  // later, they would land out of order.
  if (std::fflush(file_) != 0) {
    Failed(errno);
    return 0;
  }
  const int64_t at = ftello(file_);
  if (at < 0) {
    Failed(errno);
    return 0;
  }
  MediaCopy::Step step;
  // The copy counts from 0, the watch in file positions: with the copy starting at 1000, a step of
  // 500 bytes reports 1500.
  if (watch_) step = [this, at](int64_t copied) { return watch_(at + copied); };
  int64_t copied = 0;
  int error = 0;
  const MediaCopy::Result result =
      MediaCopy::Run(fileno(source.file_), offset, fileno(file_), at, count, step, &copied, &error);
  // The stream goes on after the bytes the descriptor received.
  fseeko(file_, at + copied, SEEK_SET);
  // Takes the size from the stream position, so it has to follow the seek.
  GrowSize();
  switch (result) {
    case MediaCopy::Result::kDone:
      break;
    case MediaCopy::Result::kStopped:
      stopped_ = true;
      break;
    case MediaCopy::Result::kReadFailed:
      // Fail does not return, so this case cannot run into the next one.
      Fail("Could not read chars");
    case MediaCopy::Result::kWriteFailed:
      Failed(error);
      break;
  }
  return copied;
}

// A failure stays recorded: once a write has failed, this returns false even if the present flush
// succeeds.
bool AtomFile::Flush() {
  if (!file_) return false;
  if (std::fflush(file_) != 0) Failed(errno);
  return !write_failed_;
}

bool AtomFile::Truncate(int64_t size) {
  if (!file_) return false;
  struct stat st {};
  // Flushing first makes the size from fstat include buffered bytes. A file already no longer than
  // `size` is left alone, not extended.
  if (std::fflush(file_) != 0 || fstat(fileno(file_), &st) != 0 ||
      (st.st_size > size && ftruncate(fileno(file_), size) != 0)) {
    Failed(errno);
    return false;
  }
  return true;
}

}  // namespace cvn::mp4repair

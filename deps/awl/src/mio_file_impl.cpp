/*
 * Maps a byte range of a file into memory. The usual order is Open, Map, Sync as needed, Unmap,
 * Close; Map opens an existing file itself if that hasn't been done. An error made by MakeError
 * sticks in lastError_, and Open, Map and Sync then return it without trying again. Unmap and
 * Close don't look at it, so resources can still be released after a failure.
 */
#include "mio_file_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "awl/file_util.h"
#include "hwaccel_probe/system_error_message.h"
#include "llog/llog.h"
#include "posix_system/memory_map.h"
#include "posix_system/native_path.h"

namespace awl {
namespace {

std::string SystemErrorText(int err) { return cvn::GetSystemErrorMessage(err); }

}  // namespace

uint64_t AllocationGranularity() { return posix::MapGranularity(); }

std::shared_ptr<MioMapContext> MapFileRegion(int fd, int mode, uint64_t offset, uint64_t length) {
  uint64_t granularity = AllocationGranularity();
  // Rounds down to a multiple of the granularity and lengthens the view to match: with 4096,
  // offset 5000 and length 100, aligned is 4096 and mapped is 1004.
  uint64_t aligned = granularity * (offset / granularity);
  auto mapped = static_cast<size_t>(offset + length - aligned);
  void* base = posix::MapRegion(fd, mode == 0, aligned, mapped);
  if (!base) return nullptr;
  return std::make_shared<MioMapContext>(MioMapContext{base, aligned, mapped});
}

std::string LastSystemErrorText() { return SystemErrorText(errno); }

MioFileImpl::MioFileImpl(const std::string& path, int mode, uint64_t offset, uint64_t length)
    : mode_(mode), path_(path), offset_(offset), length_(length) {}

// Close unmaps as well, so pointers obtained from the mapping end with the object.
MioFileImpl::~MioFileImpl() { Close(); }

Error MioFileImpl::MakeError(int32_t code, const std::string& description) {
  lastError_ = Error{code, description, std::string()};
  LLOG(VERBOSE) << this << " error: " << ErrorCodeName(code) << " desc: " << description;
  return lastError_;
}

Error MioFileImpl::PrepareFile() {
  if (fileSize_ < 0) return MakeError(kErrorInvalidArg, "invalid filesize: " + std::to_string(fileSize_));
  if (IsFile(path_)) {
    int64_t real = 0;
    if (!GetFileSize(path_, &real)) return MakeError(kErrorFileState, "getFileSize failed");
    // A size of 0 accepts the file as it is and takes over its real size; a positive size must
    // match exactly.
    if (fileSize_ <= 0 || fileSize_ == real) {
      fileSize_ = real;
      return Error();
    }
    return MakeError(kErrorInvalidArg, "filesize not match, expect: " + std::to_string(fileSize_) +
                                           " real : " + std::to_string(real));
  }
  // A missing file is created only when create is 1, and then a positive size is required.
  if (create_ != 1) return MakeError(kErrorFileState, "filepath not exist, path: " + path_);
  if (fileSize_ <= 0) return MakeError(kErrorInvalidArg, "missing filesize");
  if (CreateEmptyFile(path_, fileSize_) != 0) {
    return MakeError(kErrorFileState,
                     " CreateEmptyFile failed, filesize: " + std::to_string(fileSize_) + " path:" + path_);
  }
  return Error();
}

Error MioFileImpl::Open(int64_t size, int create) {
  if (lastError_.code != kErrorNone) return lastError_;
  // A second Open while the file is open succeeds and ignores its arguments.
  if (IsOpen()) return Error();
  create_ = create;
  fileSize_ = size;
  if (IsDirectory(path_)) return MakeError(kErrorInvalidArg, "invalid path, path is directory!!");
  Error prepared = PrepareFile();
  if (prepared.code != kErrorNone) return prepared;

  int flags = (ReadOnly() ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  fd_ = open(posix::NativePath(path_).c_str(), flags);
  if (fd_ < 0) return MakeError(kErrorSyscall, "Open failed, " + LastSystemErrorText());

  uint64_t end = offset_ + length_;
  // The first test catches unsigned wraparound: an offset of 2^64 - 1 with length 2 gives end 1,
  // which would otherwise seem to fit in the file.
  if (end >= offset_ && static_cast<uint64_t>(fileSize_) >= end) return Error();
  LLOG(VERBOSE) << this << " offset:" << offset_ << " length:" << length_
                << " exceeds filesize: " << fileSize_;
  close(fd_);
  // Marks the file as closed, so that Close doesn't close the same descriptor number again.
  fd_ = -1;
  return MakeError(kErrorInvalidArg, "range error");
}

Error MioFileImpl::Map() {
  // Size 0 and create 0 open an existing file at its present size. The result isn't used here
  // because a failure is in lastError_, read next.
  if (!IsOpen()) Open(0, 0);
  if (lastError_.code != kErrorNone) return lastError_;
  if (IsMapped()) return Error();
  // Length 0 means up to the end of the file: size 1000 and offset 200 give 800. The result is
  // stored and so also applies to a later Map.
  if (length_ == 0) length_ = static_cast<uint64_t>(fileSize_) - offset_;

  // The file may have shrunk since Open; pages past its end can't be touched.
  struct stat st {};
  if (fstat(fd_, &st) != 0) return MakeError(kErrorSyscall, "Map failed, " + LastSystemErrorText());
  if (static_cast<uint64_t>(st.st_size) < offset_ + length_) return MakeError(kErrorInvalidArg, "range error");

  context_ = MapFileRegion(fd_, mode_, offset_, length_);
  if (!context_) return MakeError(kErrorSyscall, "Map failed, " + LastSystemErrorText());
  // Steps over the bytes added by the alignment; in the 5000 and 4096 case data_ is 904 bytes into
  // the view.
  data_ = static_cast<uint8_t*>(context_->viewBase) + (offset_ - context_->alignedOffset);
  return Error();
}

Error MioFileImpl::Sync() {
  if (lastError_.code != kErrorNone) return lastError_;
  // With no mapping, or a read-only one, there is nothing to write back, and that counts as
  // success.
  if (ReadOnly() || !IsOpen() || !context_) return Error();
  int viewErr = posix::SyncRegion(context_->viewBase, context_->mappedLength);
  // Runs even when the view failed to sync. If both fail, the error of the view is reported.
  int fileErr = posix::SyncFile(fd_);
  if (viewErr == 0 && fileErr == 0) return Error();
  return MakeError(kErrorSyscall, "Sync failed, " + SystemErrorText(viewErr ? viewErr : fileErr));
}

// A failure is returned but not made sticky. The context is dropped either way, so a second call
// does nothing and succeeds. Pointers from data() are invalid afterwards.
Error MioFileImpl::Unmap() {
  if (!context_) return Error();
  Error result;
  int err = posix::UnmapRegion(context_->viewBase, context_->mappedLength);
  if (err != 0) {
    LLOG(VERBOSE) << this << " unmap failed, " << SystemErrorText(err) << " path: " << path_;
    result.code = kErrorSyscall;
  }
  data_ = nullptr;
  context_.reset();
  return result;
}

Error MioFileImpl::Close() {
  Error result = Unmap();
  if (fd_ >= 0) {
    if (close(fd_) != 0) {
      LLOG(VERBOSE) << this << " close failed, " << LastSystemErrorText() << " path: " << path_;
      result = Error{kErrorSyscall, std::string(), std::string()};
    }
    // Cleared even when close fails: on Linux the descriptor is released anyway, and a second
    // close could hit a file opened since under the same number.
    fd_ = -1;
  }
  return result;
}

}  // namespace awl

#include "extra_info/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix_system/native_path.h"

namespace extra_info {
namespace {

constexpr int kFileFailure = 1;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Reports a failed close: written data may not have reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// The path as every file helper hands it to the system.
FileSource::FileSource(const std::string& path) : path_(posix::NativePath(path)) {}

int FileSource::GetSize(uint64_t* size) {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return kFileFailure;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int FileSource::Read(void* buffer, int32_t length, uint64_t offset) {
  if (length < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return kFileFailure;
  Fd fd(OpenRetrying(path_, O_RDONLY));
  if (!fd.ok()) return kFileFailure;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd.get(), out + done, static_cast<size_t>(length - done),
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kFileFailure;  // error or end of file before `length` bytes
    done += n;
  }
  return 0;
}

int FileSource::Write(const void* data, int32_t length, int64_t offset) {
  if (length < 0) return kFileFailure;
  const bool append = offset < 0;
  Fd fd(append ? OpenRetrying(path_, O_WRONLY | O_APPEND | O_CREAT, 0644)
               : OpenRetrying(path_, O_WRONLY));
  if (!fd.ok()) return kFileFailure;
  const auto* in = static_cast<const uint8_t*>(data);
  int64_t done = 0;
  while (done < length) {
    ssize_t n = append ? ::write(fd.get(), in + done, static_cast<size_t>(length - done))
                       : ::pwrite(fd.get(), in + done, static_cast<size_t>(length - done),
                                  static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kFileFailure;
    done += n;
  }
  return fd.Close() ? 0 : kFileFailure;
}

int FileSource::Truncate(uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return -1;
  Fd fd(OpenRetrying(path_, O_WRONLY));
  if (!fd.ok()) return -1;
  int r;
  do {
    r = ::ftruncate(fd.get(), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return -1;
  return fd.Close() ? 0 : -1;
}

}  // namespace extra_info

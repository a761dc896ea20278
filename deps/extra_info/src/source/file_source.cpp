#include "extra_info/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "awl/file_util.h"
#include "posix_system/native_path.h"

namespace extra_info {
namespace {

constexpr int kFileFailure = 1;

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {}

int FileSource::GetSize(uint64_t* size) {
  int64_t bytes = 0;
  if (!awl::GetFileSize(path_, &bytes)) return kFileFailure;
  *size = static_cast<uint64_t>(bytes);
  return 0;
}

int FileSource::Read(void* buffer, int32_t length, uint64_t offset) {
  if (length < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return kFileFailure;
  return awl::ReadFileAt(path_, buffer, static_cast<size_t>(length), static_cast<int64_t>(offset)) ? 0
                                                                                                  : kFileFailure;
}

int FileSource::Write(const void* data, int32_t length, int64_t offset) {
  if (length < 0) return kFileFailure;
  return awl::WriteFileAt(path_, data, static_cast<size_t>(length), offset) ? 0 : kFileFailure;
}

// The existing file opened for writing (others may go on reading it) and cut
// at the new length.
int FileSource::Truncate(uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return -1;
  int fd;
  do {
    fd = ::open(posix::NativePath(path_).c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  const bool closed = ::close(fd) == 0;
  return r == 0 && closed ? 0 : -1;
}

}  // namespace extra_info

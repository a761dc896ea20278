#include "media_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace cvn::mp4repair {

namespace {

constexpr int64_t kBlock = int64_t(1) << 20;

// The kernel does not copy between these files (other file systems, no
// support, a file kind it cannot splice): a buffer copies them.
bool Refused(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTSUP;
}

// Writes all of `count` bytes at `at`; false on a short or failed write.
bool WriteAll(int target, const uint8_t* data, int64_t count, int64_t at) {
  while (count > 0) {
    const ssize_t n = pwrite(target, data, size_t(count), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= n;
    at += n;
  }
  return true;
}

}  // namespace

MediaCopy::Result MediaCopy::Run(int source, int64_t from, int target, int64_t to, int64_t count,
                                 const Step& step, int64_t* copied) {
  *copied = 0;
  bool kernel = true;
  std::unique_ptr<uint8_t[]> block;
  while (*copied < count) {
    const int64_t goal = std::min(count, *copied + kStep);
    while (*copied < goal) {
      const int64_t wanted = goal - *copied;
      if (kernel) {
        loff_t in = from + *copied;
        loff_t out = to + *copied;
        const ssize_t n = copy_file_range(source, &in, target, &out, size_t(wanted), 0);
        if (n > 0) {
          *copied += n;
          continue;
        }
        if (n == 0) return Result::kReadFailed;
        if (errno == EINTR) continue;
        if (!Refused(errno)) return Result::kWriteFailed;
        kernel = false;
      }
      if (!block) block.reset(new uint8_t[size_t(kBlock)]);
      const ssize_t n = pread(source, block.get(), size_t(std::min(wanted, kBlock)),
                              from + *copied);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Result::kReadFailed;
      if (!WriteAll(target, block.get(), n, to + *copied)) return Result::kWriteFailed;
      *copied += n;
    }
    if (step && !step(*copied)) return Result::kStopped;
  }
  return Result::kDone;
}

}  // namespace cvn::mp4repair

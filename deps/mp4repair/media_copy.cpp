#include "media_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace cvn::mp4repair {

namespace {

constexpr int64_t kBlock = int64_t(1) << 20;
// The most a pipe takes without privileges; the kernel writes that much to
// the target at a time.
constexpr int kPipe = 1 << 20;

enum class Way { kKernelCopy, kSplice, kBuffer };

// The kernel does not move data between these files (other file systems, no
// support, a file kind it cannot splice): a buffer copies them.
bool Refused(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTSUP;
}

// Within one ext2/3/4 file system the kernel's copy can neither clone nor
// hand the copy to a server: it splices through a pipe of 64 KiB, and a pipe
// of our own, larger, writes the target in fewer, larger pieces.
Way Choose(int source, int target) {
  struct stat in {};
  struct stat out {};
  struct statfs fs {};
  if (fstat(source, &in) == 0 && fstat(target, &out) == 0 && in.st_dev == out.st_dev &&
      fstatfs(target, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC) {
    return Way::kSplice;
  }
  return Way::kKernelCopy;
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

class Copier {
 public:
  Copier(int source, int64_t from, int target, int64_t to)
      : source_(source), from_(from), target_(target), to_(to), way_(Choose(source, target)) {}
  ~Copier() {
    for (int end : pipe_) {
      if (end >= 0) close(end);
    }
  }

  // Copies up to `wanted` bytes at `done` bytes from the start; the number
  // copied (> 0), or 0 with `result` set.
  int64_t Next(int64_t done, int64_t wanted, MediaCopy::Result* result) {
    for (;;) {
      int64_t n = -1;
      switch (way_) {
        case Way::kKernelCopy:
          n = KernelCopy(done, wanted);
          break;
        case Way::kSplice:
          n = Splice(done, wanted);
          break;
        case Way::kBuffer:
          return Buffered(done, wanted, result);
      }
      if (n > 0) return n;
      if (n == 0) {
        *result = MediaCopy::Result::kReadFailed;
        return 0;
      }
      if (errno == EINTR) continue;
      if (!Refused(errno)) {
        error_ = errno;
        *result = MediaCopy::Result::kWriteFailed;
        return 0;
      }
      way_ = Way::kBuffer;
    }
  }

  // The system's code of the failed write, 0 when none failed.
  int error() const { return error_; }

 private:
  int64_t KernelCopy(int64_t done, int64_t wanted) {
    loff_t in = from_ + done;
    loff_t out = to_ + done;
    return copy_file_range(source_, &in, target_, &out, size_t(wanted), 0);
  }

  // Source to pipe, pipe to target. A target that refuses the pipe's bytes
  // gets them written from a buffer.
  int64_t Splice(int64_t done, int64_t wanted) {
    if (pipe_[0] < 0) {
      if (pipe2(pipe_, O_CLOEXEC) != 0) return -1;
      fcntl(pipe_[1], F_SETPIPE_SZ, kPipe);
    }
    loff_t in = from_ + done;
    const ssize_t filled =
        splice(source_, &in, pipe_[1], nullptr, size_t(std::min<int64_t>(wanted, kPipe)), 0);
    if (filled <= 0) return filled;
    int64_t left = filled;
    loff_t out = to_ + done;
    while (left > 0) {
      const ssize_t n = splice(pipe_[0], nullptr, target_, &out, size_t(left), 0);
      if (n > 0) {
        left -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || !Refused(errno)) return -1;
      if (!Block()) return -1;
      const ssize_t got = read(pipe_[0], block_.get(), size_t(left));
      if (got != left || !WriteAll(target_, block_.get(), left, out)) return -1;
      left = 0;
    }
    return filled;
  }

  int64_t Buffered(int64_t done, int64_t wanted, MediaCopy::Result* result) {
    if (!Block()) {
      error_ = ENOMEM;
      *result = MediaCopy::Result::kWriteFailed;
      return 0;
    }
    for (;;) {
      const ssize_t n =
          pread(source_, block_.get(), size_t(std::min(wanted, kBlock)), from_ + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *result = MediaCopy::Result::kReadFailed;
        return 0;
      }
      if (!WriteAll(target_, block_.get(), n, to_ + done)) {
        error_ = errno;
        *result = MediaCopy::Result::kWriteFailed;
        return 0;
      }
      return n;
    }
  }

  bool Block() {
    if (!block_) block_.reset(new (std::nothrow) uint8_t[size_t(kBlock)]);
    return block_ != nullptr;
  }

  const int source_;
  const int64_t from_;
  const int target_;
  const int64_t to_;
  Way way_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<uint8_t[]> block_;
  int error_ = 0;
};

}  // namespace

MediaCopy::Result MediaCopy::Run(int source, int64_t from, int target, int64_t to, int64_t count,
                                 const Step& step, int64_t* copied, int* error) {
  *copied = 0;
  if (error) *error = 0;
  Copier copier(source, from, target, to);
  while (*copied < count) {
    const int64_t goal = std::min(count, *copied + kStep);
    while (*copied < goal) {
      Result result = Result::kDone;
      const int64_t n = copier.Next(*copied, goal - *copied, &result);
      if (n == 0) {
        if (error && result == Result::kWriteFailed) *error = copier.error();
        return result;
      }
      *copied += n;
    }
    if (step && !step(*copied)) return Result::kStopped;
  }
  return Result::kDone;
}

}  // namespace cvn::mp4repair

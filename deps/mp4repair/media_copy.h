// Copying a range of one open file into another: by the kernel where it can,
// through a buffer where it refuses, in steps that report and can stop.
#pragma once

#include <cstdint>
#include <functional>

namespace cvn::mp4repair {

class MediaCopy {
 public:
  // Bytes copied between two looks at the step callback: a cold or busy
  // disk may take a tenth of a second for each of them.
  static constexpr int64_t kStep = int64_t(1) << 20;

  // kReadFailed: the source ended early or could not be read.
  enum class Result { kDone, kStopped, kReadFailed, kWriteFailed };

  // Called after every step with the bytes copied so far; false stops the
  // copy there (kStopped).
  using Step = std::function<bool(int64_t copied)>;

  // Copies `count` bytes of `source` at `from` to `target` at `to` by
  // explicit offsets (neither file's position moves). The kernel copies:
  // copy_file_range, which clones blocks or has a file server copy where
  // the file system can; within one ext4 file system, where it could only
  // splice through a pipe of 64 KiB, a splice through a pipe of 1 MiB. Where
  // the kernel refuses the pair of files, the rest goes through a buffer.
  // `copied` gets the bytes copied, also on failure; `error`, when given,
  // the system's code of a failed write (0 otherwise).
  static Result Run(int source, int64_t from, int target, int64_t to, int64_t count,
                    const Step& step, int64_t* copied, int* error = nullptr);
};

}  // namespace cvn::mp4repair

// A media copy on a thread of its own: the damaged file's media goes to the
// output while the engine's thread still reads the reference and scans.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "media_copy.h"
#include "mp4_paths.h"

namespace cvn::mp4repair {

class BackgroundCopy {
 public:
  // Starts copying `count` bytes of the open file `source` (which the copy
  // then owns) at `from` to `target` at `to`. `step` is called on the
  // copy's thread, as MediaCopy calls it.
  BackgroundCopy(int source, int64_t from, int target, int64_t to, int64_t count,
                 MediaCopy::Step step);
  // Stops the copy and waits for its thread.
  ~BackgroundCopy();
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;

  int64_t from() const { return from_; }
  int64_t to() const { return to_; }
  // Whether the copy reads the file `id`.
  bool Reads(const FileId& id) const;

  // Only the first `count` bytes are needed: the copy ends after the step
  // that reaches them.
  void Limit(int64_t count) { limit_.store(count, std::memory_order_relaxed); }
  // Waits for the end of the copy. Done once the limit is reached, even when
  // the bytes after it failed.
  MediaCopy::Result Wait(int64_t* copied);
  // After Wait: the system's code of a failed write, 0 when none failed.
  int error() const { return error_; }

 private:
  void Run();

  const int source_;
  const int64_t from_;
  const int target_;
  const int64_t to_;
  const int64_t count_;
  const MediaCopy::Step step_;
  std::atomic<int64_t> limit_;
  std::atomic<bool> stop_{false};
  MediaCopy::Result result_ = MediaCopy::Result::kDone;
  int64_t copied_ = 0;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace cvn::mp4repair

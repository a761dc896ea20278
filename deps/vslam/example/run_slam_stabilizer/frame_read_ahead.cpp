/*
 * One mutex and one condition variable pass a single frame slot between Read and the thread in
 * Run. Read raises wanted_, Run clears it, fills the slot and raises ready_, and Read empties the
 * slot again.
 */
#include "frame_read_ahead.h"

#include <utility>

#include "llog/stage_times.h"

namespace slam_stabilizer {

// thread_ is declared last in the class, so the mutex and flags that Run uses exist before it
// starts.
FrameReadAhead::FrameReadAhead(ReadFrame read) : read_(std::move(read)), thread_([this] { Run(); }) {}

FrameReadAhead::~FrameReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool FrameReadAhead::Read(cv::Mat& frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  // After a failed read nothing raises ready_ again, so waiting here would never end.
  if (ended_ && !ready_) {
    frame.release();
    return false;
  }
  changed_.wait(lock, [this] { return ready_; });
  const bool ok = ok_;
  frame = std::move(frame_);
  frame_ = cv::Mat();
  ready_ = false;
  if (ok) {
    wanted_ = true;
  } else {
    ended_ = true;
  }
  lock.unlock();
  changed_.notify_all();
  return ok;
}

void FrameReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || wanted_; });
    if (stop_) return;
    wanted_ = false;
    lock.unlock();
    // A frame of its own each time: the caller keeps the one it was handed.
    cv::Mat frame;
    bool ok;
    {
      CVN_STAGE_SCOPE("decode (SLAM pass)");
      ok = read_(frame);
    }
    lock.lock();
    frame_ = std::move(frame);
    ok_ = ok;
    ready_ = true;
    changed_.notify_all();
  }
}

}  // namespace slam_stabilizer

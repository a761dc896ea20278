// Reads a video's frames on a thread of its own, one frame ahead of its
// caller: the next frame is decoded while the caller works on the one it
// has. Frames come in the order the read gives them; a failed read (the end
// of the video, or a frame that cannot be read) is handed on as it came, and
// no read follows it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

namespace slam_stabilizer {

class FrameReadAhead {
 public:
  using ReadFrame = std::function<bool(cv::Mat&)>;

  // Starts reading the first frame.
  explicit FrameReadAhead(ReadFrame read);
  // Waits for a read in flight.
  ~FrameReadAhead();
  FrameReadAhead(const FrameReadAhead&) = delete;
  FrameReadAhead& operator=(const FrameReadAhead&) = delete;

  // The next frame and its read's result; after a frame the read of the one
  // after it starts at once. False again once a read has failed.
  bool Read(cv::Mat& frame);

 private:
  void Run();

  ReadFrame read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = true;  // a read asked of the thread
  bool ready_ = false;  // its frame waits in `frame_`
  bool ok_ = false;
  bool ended_ = false;  // a read failed: no more are made
  bool stop_ = false;
  cv::Mat frame_;
  std::thread thread_;
};

}  // namespace slam_stabilizer

// The SLAM pass's frames, read one ahead on a thread of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "frame_read_ahead.h"

namespace slam_stabilizer {
namespace {

// A video of `count` one-pixel frames valued 0, 1, 2, ...; every read after
// the last fails. Counts the reads and notes when each begins.
struct CountedVideo {
  explicit CountedVideo(int count) : count(count), begun(count + 2) {}

  FrameReadAhead::ReadFrame Reader() {
    return [this](cv::Mat& frame) {
      const int k = reads++;
      begun[static_cast<size_t>(std::min(k, count + 1))].set_value();
      if (k >= count) return false;
      frame = cv::Mat(1, 1, CV_8UC1, cv::Scalar(k));
      return true;
    };
  }

  const int count;
  std::atomic<int> reads{0};
  std::vector<std::promise<void>> begun;
};

TEST(FrameReadAhead, HandsTheFramesOnInOrderAndStopsAtTheFirstFailedRead) {
  CountedVideo video(5);
  {
    FrameReadAhead frames(video.Reader());
    cv::Mat frame;
    for (int k = 0; k < 5; ++k) {
      ASSERT_TRUE(frames.Read(frame)) << k;
      ASSERT_EQ(frame.total(), 1u);
      EXPECT_EQ(frame.at<uchar>(0, 0), k);
    }
    EXPECT_FALSE(frames.Read(frame));
    EXPECT_TRUE(frame.empty());
    // Asked again after the end, it answers the same without reading.
    EXPECT_FALSE(frames.Read(frame));
  }
  EXPECT_EQ(video.reads.load(), 6);
}

TEST(FrameReadAhead, TheNextFrameIsReadWhileTheCallerHoldsThisOne) {
  CountedVideo video(3);
  FrameReadAhead frames(video.Reader());
  cv::Mat frame;
  ASSERT_TRUE(frames.Read(frame));
  // The read of frame 1 begins with no further call.
  EXPECT_EQ(video.begun[1].get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The frame handed out is the caller's own: the reads after it do not touch it.
  ASSERT_TRUE(frames.Read(frame));
  EXPECT_EQ(video.begun[2].get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(frame.at<uchar>(0, 0), 1);
}

TEST(FrameReadAhead, EndsWhileAReadIsInFlight) {
  std::promise<void> inRead;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> reads{0};
  std::thread letGo;
  {
    FrameReadAhead frames([&](cv::Mat& frame) {
      if (reads++ == 0) {
        inRead.set_value();
        released.wait();
      }
      frame = cv::Mat(1, 1, CV_8UC1, cv::Scalar(0));
      return true;
    });
    inRead.get_future().wait();
    letGo = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release.set_value();
    });
  }
  letGo.join();
  // Only the read in flight was made: the end asks for no other.
  EXPECT_EQ(reads.load(), 1);
}

}  // namespace
}  // namespace slam_stabilizer

// Outputs of one reader drained from two threads at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meta_snapshot.h"
#include "reader_test_clip.h"

namespace cvn {
namespace {

TEST(MediaAssetReader, TwoOutputsOnTwoThreadsGetTheirPacketsInOrder) {
  Fixture f;
  f.reader->AddOutput(f.video);
  f.reader->AddOutput(f.audio);
  ASSERT_EQ(f.reader->StartReading(), nullptr);
  // Each thread fills its own vector, and both are read after the joins, so they need no lock.
  // What the threads share is the reader behind the outputs.
  std::vector<int64_t> videoPts, audioPts;
  std::thread videoThread([&] { videoPts = Drain(*f.video); });
  std::thread audioThread([&] { audioPts = Drain(*f.audio); });
  videoThread.join();
  audioThread.join();
  EXPECT_EQ(videoPts, PtsOf(f.video->GetTrack()->streamIndex));
  EXPECT_EQ(audioPts, PtsOf(f.audio->GetTrack()->streamIndex));
}

// Packets read on one thread and let go on another: each meta is as a read
// that keeps every sample gives it.
TEST(MediaAsset, PacketsReleasedOnAnotherThreadKeepTheirMetas) {
  std::vector<std::string> expected;
  {
    Fixture f;
    std::vector<MediaSamplePtr> all;
    // ReadPacket signals the end through a non-null error, which ends the loop. Holding all
    // samples until then means no sample is released while others are still being read.
    for (MediaSamplePtr sample; f.asset->ReadPacket(sample) == nullptr;) all.push_back(std::move(sample));
    for (const MediaSamplePtr& sample : all) expected.push_back(Snapshot(*sample->GetMeta()));
  }
  Fixture f;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<MediaSamplePtr> queue;
  bool done = false;
  std::vector<std::string> got;
  std::thread consumer([&] {
    for (int n = 0;; ++n) {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers spurious wakeups and a notify sent before the wait began. Packets
      // still queued when done is set are handled first, as the thread returns on an empty queue.
      ready.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) return;
      MediaSamplePtr sample = std::move(queue.front());
      queue.pop_front();
      // Unlocking here lets the main thread read and queue further packets while this one works on
      // the meta, so reading and releasing overlap.
      lock.unlock();
      got.push_back(Snapshot(*sample->GetMeta()));
      // Runs after the snapshot, so what it does to the meta cannot alter this entry, but traces
      // carried over into a later packet's meta would show there. The sample is released at the
      // end of the iteration, on this thread.
      Scribble(*sample->GetMeta(), n);
    }
  });
  for (MediaSamplePtr sample; f.asset->ReadPacket(sample) == nullptr;) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(sample));
    ready.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex, so the change cannot fall between the consumer's check of the predicate
    // and its sleep, which would leave join waiting forever.
    done = true;
    ready.notify_one();
  }
  consumer.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace cvn

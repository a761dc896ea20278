// The decode → write chain run as the exporter runs it, on a thread of its
// own that ends with one notification (error, cancel or finish): a full
// disk and a cancel from another thread end it promptly, once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "file_size_limit.h"
#include "test_media.h"
#include "write_chain.h"

namespace wek {
namespace {

using Clock = std::chrono::steady_clock;
using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::TestDir;

constexpr int kFrames = 120;
const char* const kInput =
    "-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -f lavfi -i sine=sample_rate=48000:duration=4 "
    "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2";

struct Notifications {
  std::atomic<int> errors{0};
  std::atomic<int> cancels{0};
  std::atomic<int> finishes{0};
  Clock::time_point last;  // when the last one came
};

// Runs the chain on its own thread and waits for it; the notification is
// the exporter's rule: a cancel wins, then the first error, else finished.
void RunNotified(const std::string& output, Notifications& heard, const testing::ChainControl& control) {
  std::thread chain([&] {
    const testing::ChainResult result =
        testing::RunChain(Media(kInput, "mp4"), output, testing::DriverVideoOption(640, 360, 30), true, control);
    heard.last = Clock::now();
    if (result.cancelled) {
      ++heard.cancels;
    } else if (result.unitError != kWekNoError || result.endError != kWekNoError) {
      ++heard.errors;
    } else {
      ++heard.finishes;
    }
  });
  chain.join();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(WriteChainFaults, AFullDiskIsAnErrorWithinFiveSeconds) {
  const std::string output = TestDir() + "/write_chain_faults.mp4";
  Notifications full;
  const Clock::time_point start = Clock::now();
  RunNotified(output, full, {});
  ASSERT_EQ(full.finishes, 1);
  const double fullSeconds = Seconds(full.last - start);
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(output));
  const auto boxes = cvn::mp4repair::testing::TopLevelBoxes(cvn::mp4repair::testing::ReadBytes(output));
  const auto* moov = cvn::mp4repair::testing::FindBox(boxes, "moov");
  ASSERT_NE(moov, nullptr);
  struct Case {
    const char* name;
    rlim_t limit;
    double share;  // of the full run after which the limit is met
  };
  const Case cases[] = {
      {"mid mdat", size / 2, 0.5},
      {"at the trailer", size - static_cast<rlim_t>(moov->size) / 2, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    Notifications heard;
    Clock::time_point limited;
    {
      cvn::mp4repair::testing::FileSizeLimit limit(c.limit);
      limited = Clock::now();
      RunNotified(output, heard, {});
    }
    EXPECT_EQ(heard.errors, 1);
    EXPECT_EQ(heard.finishes, 0);
    EXPECT_EQ(heard.cancels, 0);
    EXPECT_LE(Seconds(heard.last - limited), c.share * fullSeconds + 5.0);
  }
}

TEST(WriteChainFaults, CancelFromAnotherThreadEndsTheChainOnce) {
  for (double at : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(at);
    std::mutex mutex;
    std::condition_variable due;
    bool reached = false;
    bool ended = false;  // the chain ended before it reached the frame
    MediaWriteFilter* filter = nullptr;
    MediaFrameReader* reader = nullptr;
    testing::ChainControl control;
    control.onStart = [&](MediaWriteFilter& f, MediaFrameReader& r) {
      std::lock_guard<std::mutex> lock(mutex);
      filter = &f;
      reader = &r;
    };
    bool issued = false;
    // The chain waits at the frame until the cancel is issued, so that the
    // filter and the reader outlive the canceller's calls.
    control.onVideoFrame = [&](int frames) {
      if (frames != static_cast<int>(at * kFrames)) return;
      std::unique_lock<std::mutex> lock(mutex);
      reached = true;
      due.notify_all();
      due.wait(lock, [&] { return issued; });
    };
    Notifications heard;
    Clock::time_point cancelled;
    // Cancels as the exporter's Cancel does: the filters, then the reader.
    std::thread canceller([&] {
      std::unique_lock<std::mutex> lock(mutex);
      due.wait(lock, [&] { return reached || ended; });
      if (ended) return;
      cancelled = Clock::now();
      filter->FilterCancel();
      reader->Interrupt();
      issued = true;
      due.notify_all();
    });
    RunNotified(TestDir() + "/write_chain_cancel.mp4", heard, control);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = !reached;
      due.notify_all();
    }
    canceller.join();
    ASSERT_FALSE(ended);
    EXPECT_EQ(heard.cancels, 1);
    EXPECT_EQ(heard.errors, 0);
    EXPECT_EQ(heard.finishes, 0);
    EXPECT_LE(Seconds(heard.last - cancelled), 5.0);
  }
}

}  // namespace
}  // namespace wek

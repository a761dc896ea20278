/*
 * Checks ExportFilter's task queue, cancel flag and stored error through a subclass whose tasks
 * block until a gate opens. Calls expected to block run on a second thread, and a 200 ms timeout
 * shows them still waiting; opening the gate then lets them finish and the completed tasks are
 * counted.
 */
#include "Media/RenderExport/Filter/ExportFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace wek {
namespace {

struct Unit {};

// A filter whose tasks wait for a gate, so a test sees the queue full.
class GatedFilter : public ExportFilter<Unit> {
 public:
  explicit GatedFilter(int queueSize) : ExportFilter<Unit>("GatedFilter", queueSize) {}
  // Held tasks need the gate open to finish. The queue is dropped here because tasks use mutex_,
  // gate_ and open_, which are destroyed before the base destructor runs.
  ~GatedFilter() override {
    Open();
    dispatchQueue_.reset();
  }

  FErrorPtr Filter(const std::shared_ptr<Unit>&) override {
    DispatchTask([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      // open_ stays true once set, so tasks that start after Open pass straight through.
      gate_.wait(lock, [this] { return open_; });
      ++done_;
    });
    return kWekNoError;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    gate_.notify_all();
  }
  void Fail(FErrorPtr error) { SetError(error); }

  std::atomic<int> done_{0};

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
};

TEST(ExportFilter, QueueBoundBlocksTheProducer) {
  GatedFilter filter(1);
  filter.Filter(nullptr);  // runs, held by the gate
  auto second = std::async(std::launch::async, [&] { filter.Filter(nullptr); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  filter.Open();
  second.get();
  filter.WaitDispatchEmpty();
  EXPECT_EQ(filter.done_, 2);
}

TEST(ExportFilter, WaitDispatchEmptyWaitsForTheRunningTask) {
  // With size 0 the three Filter calls below return while the gate is shut: here the size sets no
  // bound.
  GatedFilter filter(0);
  filter.WaitDispatchEmpty();  // idle: returns at once
  for (int i = 0; i < 3; ++i) filter.Filter(nullptr);
  auto wait = std::async(std::launch::async, [&] { filter.WaitDispatchEmpty(); });
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  filter.Open();
  wait.get();
  EXPECT_EQ(filter.done_, 3);
}

TEST(ExportFilter, CancelTwiceKeepsTheFlag) {
  GatedFilter filter(1);
  EXPECT_TRUE(filter.IsNotCancelled());
  std::thread other([&] { filter.FilterCancel(); });
  other.join();
  filter.FilterCancel();
  EXPECT_FALSE(filter.IsNotCancelled());
}

TEST(ExportFilter, FirstErrorIsKeptAcrossThreads) {
  GatedFilter filter(1);
  const FErrorPtr first = NewFError(-1, "first", "test");
  std::thread a([&] { filter.Fail(first); });
  // Joining before the second thread starts fixes which error is first.
  a.join();
  std::thread b([&] { filter.Fail(NewFError(-2, "second", "test")); });
  b.join();
  EXPECT_EQ(filter.GetError(), first);
}

}  // namespace
}  // namespace wek

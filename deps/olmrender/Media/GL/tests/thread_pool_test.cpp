/*
 * Pins down when a thread pool creates its workers, how many tasks it overlaps and what its
 * destructor does with queued work. The tests wait on the futures that enqueue returns or on the
 * pool leaving its scope, so results are read after the tasks that write them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Media/GL/ThreadPool.h"

namespace olmrender {
namespace {

TEST(ThreadPool, StartsItsThreadsWithTheFirstTask) {
  ThreadPool pool(4, "GLVideoTexture");
  EXPECT_FALSE(pool.IsStarted());
  EXPECT_EQ(pool.label(), "GLVideoTexture");
  std::thread::id worker;
  // get() returns after the task has run, so the write to worker is finished before the comparison
  // below reads it.
  pool.enqueue([&worker] { worker = std::this_thread::get_id(); }).get();
  EXPECT_TRUE(pool.IsStarted());
  EXPECT_NE(worker, std::this_thread::get_id());
}

// Four tasks that each wait for all four to have started finish only when
// four workers run them at once.
TEST(ThreadPool, RunsAsManyTasksAtOnceAsItHasThreads) {
  ThreadPool pool(4, "GLVideoTexture");
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  std::atomic<int> metAll{0};
  std::vector<std::future<void>> futures;
  for (int i = 0; i < 4; ++i) {
    futures.push_back(pool.enqueue([&] {
      std::unique_lock<std::mutex> lock(mutex);
      ++count;
      arrived.notify_all();
      // Waiting releases the mutex, which lets the other tasks raise count. With three workers the
      // first wait would time out and metAll would end below 4, a failure and not a hang.
      if (arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count == 4; })) ++metAll;
    }));
  }
  for (auto& f : futures) f.get();
  EXPECT_EQ(metAll.load(), 4);
}

TEST(ThreadPool, DestructionRunsTheTasksStillQueued) {
  std::atomic<int> done{0};
  {
    // A single worker leaves tasks queued at the closing brace, and done is read after the
    // destructor.
    ThreadPool pool(1, "one");
    for (int i = 0; i < 20; ++i) {
      pool.enqueue([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 20);
}

TEST(ThreadPool, AnUnusedPoolStartsNoThreadAndEndsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  { ThreadPool pool(4, "idle"); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace olmrender

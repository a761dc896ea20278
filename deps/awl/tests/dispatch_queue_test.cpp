/*
 * Runs the same behaviour checks against two queue classes, then checks what differs in one or the
 * other. Most tests park the worker inside a task: the task opens a started latch, waits on a gate
 * and goes on once the test opens it. While it is parked, the test thread or a helper thread looks
 * at blocking, fullness, discarding or destruction. Results go into locked records or plain
 * locals, which the test reads after WaitUntilEmpty or a join.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "awl/dispatch_queue.h"
#include "awl/dispatch_queue2.h"
#include "test_latch.h"

namespace {

using awl_test::Latch;

// How long a producer is watched to show that it stays blocked.
constexpr int kBlockedMs = 150;

// Tasks append their names here.
class Record {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(s);
  }
  std::vector<std::string> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// Each TYPED_TEST below is compiled and run once per type in QueueTypes, with TypeParam naming the
// queue under test.
template <typename Queue>
class BothQueues : public testing::Test {};
using QueueTypes = testing::Types<awl::DispatchQueue, awl::DispatchQueue2>;
TYPED_TEST_SUITE(BothQueues, QueueTypes);

TYPED_TEST(BothQueues, RunsInSubmissionOrderOnOneOtherThread) {
  TypeParam queue(0, "order");
  Record record;
  std::vector<std::thread::id> threads(50);
  for (int i = 0; i < 50; ++i) {
    // The index is captured by value because i moves on while the task is still waiting; the other
    // locals are shared by reference and outlive the tasks thanks to WaitUntilEmpty.
    queue.Dispatch([&, i] {
      threads[i] = std::this_thread::get_id();
      record.Add(std::to_string(i));
    });
  }
  queue.WaitUntilEmpty();
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(record.Items(), expected);
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads[0]);
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_TRUE(queue.IsEmpty());
}

TYPED_TEST(BothQueues, WorkerThreadIsNamedAfterTheQueue) {
  TypeParam queue(0, "VideoRenderFilterRender");
  char name[32] = {};
  queue.Dispatch([&] { pthread_getname_np(pthread_self(), name, sizeof(name)); });
  queue.WaitUntilEmpty();
  // Linux keeps at most 15 characters of a thread name plus the terminator, so the 23-character
  // queue name arrives cut after "Filt".
  EXPECT_STREQ(name, "VideoRenderFilt");
}

TYPED_TEST(BothQueues, BoundOfOneBlocksWhileTheTaskRuns) {
  TypeParam queue(1, "one");
  Latch started, gate, dispatched;
  Record record;
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
    record.Add("first returns");
  });
  // Makes sure the first task is running, not merely waiting, before the producer tries to
  // dispatch.
  started.Wait();
  std::thread producer([&] {
    queue.Dispatch([&] { record.Add("second"); });
    record.Add("second dispatched");
    dispatched.Open();
  });
  // A false result means the latch was still closed after the wait, so the producer is stuck
  // inside Dispatch.
  EXPECT_FALSE(dispatched.WaitFor(kBlockedMs));
  EXPECT_FALSE(queue.IsEmpty());
  gate.Open();
  // The join comes before WaitUntilEmpty; otherwise the queue could be seen empty before the
  // second task was dispatched.
  producer.join();
  queue.WaitUntilEmpty();
  auto items = record.Items();
  // Only the first place is fixed. Once the first task returns, the worker running "second" and
  // the producer noting "second dispatched" race for the other two.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "first returns");
}

TYPED_TEST(BothQueues, UnboundedQueueNeverBlocksAProducer) {
  // Zero and negative bounds both mean no limit.
  for (int bound : {0, -3}) {
    TypeParam queue(bound, "unbounded");
    Latch gate;
    queue.Dispatch([&] { gate.Wait(); });
    int ran = 0;
    // If one of these calls blocked, the test would hang, since the gate opens only after the
    // loop. The counter needs no lock because the tasks run on the single worker.
    for (int i = 0; i < 100; ++i) queue.Dispatch([&] { ++ran; });
    gate.Open();
    queue.WaitUntilEmpty();
    EXPECT_EQ(ran, 100);
  }
}

TYPED_TEST(BothQueues, WaitUntilEmptyReturnsAfterTheLastTaskReturned) {
  TypeParam queue(0, "wait");
  Latch started, gate, waited;
  bool finished = false;
  bool finishedWhenWaitReturned = false;
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
    finished = true;
  });
  started.Wait();
  std::thread waiter([&] {
    queue.WaitUntilEmpty();
    // Copies the flag at the moment the wait returns; reading it later could hide a wait that came
    // back too early.
    finishedWhenWaitReturned = finished;
    waited.Open();
  });
  EXPECT_FALSE(waited.WaitFor(kBlockedMs));
  gate.Open();
  waiter.join();
  EXPECT_TRUE(finishedWhenWaitReturned);
}

TYPED_TEST(BothQueues, DestructionRunsTheRunningTaskAndDropsTheWaitingOnes) {
  auto queue = std::make_unique<TypeParam>(0, "teardown");
  Latch started, gate, dropped;
  Record record;
  // Shared by the waiting tasks only: its deleter runs when the last of them is destroyed.
  auto token = std::shared_ptr<int>(new int(0), [&dropped](int* p) {
    delete p;
    dropped.Open();
  });
  queue->Dispatch([&] {
    started.Open();
    gate.Wait();
    record.Add("running");
  });
  for (int i = 0; i < 3; ++i) {
    // Each closure holds its own copy of token, so the deleter cannot run while one of these tasks
    // exists.
    queue->Dispatch([&record, i, token] { record.Add("waiting " + std::to_string(i)); });
  }
  // Gives up the test's own reference; if it stayed, dropping the tasks would never open the
  // latch.
  token.reset();
  started.Wait();
  // Destruction waits for the running task, which waits for the gate, so it needs its own thread;
  // on this one the gate would never be opened.
  std::thread destroyer([&] { queue.reset(); });
  // The destructor drops the waiting tasks while the running one still waits at the gate.
  const bool droppedWhileRunning = dropped.WaitFor(10000);
  gate.Open();
  destroyer.join();
  EXPECT_TRUE(droppedWhileRunning);
  EXPECT_EQ(record.Items(), std::vector<std::string>{"running"});
}

// With a bound of 2, one running task gives 1 of 2 and leaves room; one more waiting task gives 2
// of 2 and the queue is full.
TEST(DispatchQueue, IsFullCountsTheRunningTask) {
  awl::DispatchQueue queue(2, "full");
  Latch started, gate;
  EXPECT_FALSE(queue.IsFull());
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
  });
  started.Wait();
  EXPECT_FALSE(queue.IsFull());
  queue.Dispatch([] {});
  EXPECT_TRUE(queue.IsFull());
  gate.Open();
  queue.WaitUntilEmpty();
  EXPECT_FALSE(queue.IsFull());

  awl::DispatchQueue unbounded(0, "never full");
  Latch gate2;
  unbounded.Dispatch([&] { gate2.Wait(); });
  for (int i = 0; i < 5; ++i) unbounded.Dispatch([] {});
  EXPECT_FALSE(unbounded.IsFull());
  gate2.Open();
}

// A runs and B waits, which fills the bound of 2. C replaces B and D replaces C, so only A and D
// run and no Dispatch blocks.
TEST(DispatchQueue2, DiscardOldestDropsTheWaitingTaskNotTheRunningOne) {
  awl::DispatchQueue2 queue(2, "DynamicStitcher");
  queue.discardOldest_ = true;
  Latch started, gate;
  Record record;
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
    record.Add("A");
  });
  started.Wait();
  queue.Dispatch([&] { record.Add("B"); });
  queue.Dispatch([&] { record.Add("C"); });  // full: B goes
  queue.Dispatch([&] { record.Add("D"); });  // full again: C goes
  gate.Open();
  queue.WaitUntilEmpty();
  EXPECT_EQ(record.Items(), (std::vector<std::string>{"A", "D"}));
}

// One running task against a bound of 2 leaves a free place, so B is added and nothing is
// discarded.
TEST(DispatchQueue2, DiscardOldestAppendsWhileOnlyOneTaskRuns) {
  awl::DispatchQueue2 queue(2, "append");
  queue.discardOldest_ = true;
  Latch started, gate;
  Record record;
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
    record.Add("A");
  });
  started.Wait();
  queue.Dispatch([&] { record.Add("B"); });
  gate.Open();
  queue.WaitUntilEmpty();
  EXPECT_EQ(record.Items(), (std::vector<std::string>{"A", "B"}));
}

// With a bound of 1 the running task fills the queue alone. There is no waiting task to discard,
// so Dispatch falls back to blocking until A returns, and B still runs.
TEST(DispatchQueue2, DiscardingWithBoundOneStillBlocksWhileATaskRuns) {
  awl::DispatchQueue2 queue(1, "one");
  queue.discardOldest_ = true;
  Latch started, gate, dispatched;
  Record record;
  queue.Dispatch([&] {
    started.Open();
    gate.Wait();
    record.Add("A");
  });
  started.Wait();
  std::thread producer([&] {
    queue.Dispatch([&] { record.Add("B"); });
    dispatched.Open();
  });
  EXPECT_FALSE(dispatched.WaitFor(kBlockedMs));
  gate.Open();
  producer.join();
  queue.WaitUntilEmpty();
  EXPECT_EQ(record.Items(), (std::vector<std::string>{"A", "B"}));
}

TEST(DispatchQueue2, SetPriorityIsRefused) {
  awl::DispatchQueue2 queue(2, "prio");
  EXPECT_FALSE(queue.SetPriority(10));
}

TEST(DispatchQueueDeathTest, EmptyTaskIsRefusedOnTheCallersThread) {
  // The threadsafe style starts the test binary afresh for the dying child instead of continuing
  // from a plain fork, which matters in a process that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        awl::DispatchQueue queue(0, "q");
        queue.Dispatch(std::function<void()>());
      },
      "Check failed \\(task\\).*empty task dispatched to q");
  // A null pointer is refused like a default-constructed function, and the message again ends with
  // the queue's name.
  EXPECT_DEATH(
      {
        awl::DispatchQueue2 queue(0, "q2");
        queue.Dispatch(nullptr);
      },
      "empty task dispatched to q2");
}

}  // namespace

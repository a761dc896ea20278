// The looper and the core handler, driven on a thread of the test.
#include <gtest/gtest.h>

#include <ev++.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Core/Core.h"
#include "Core/Looper/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/Looper/MonotonicClock.h"
#include "kestrel_death.h"

using namespace Kestrel;
using namespace std::chrono_literals;

namespace {

// A Core whose looper runs on a thread of its own for the test's duration.
class RunningCore {
 public:
  RunningCore() {
    core.Setup();
    std::promise<void> started;
    auto ready = started.get_future();
    thread = std::thread([this, &started] {
      looperThread = std::this_thread::get_id();
      core.PostClosure([&started] { started.set_value(); }, 0);
      core.GetLooper()->run();
    });
    ready.wait();
  }
  ~RunningCore() {
    if (thread.joinable()) Quit();
    core.Discard();
  }
  void Quit() {
    core.PostClosure([this] { core.GetLooper()->quit(); }, 0);
    thread.join();
  }
  Core core;
  std::thread thread;
  std::thread::id looperThread;
};

}  // namespace

TEST(KestrelLooper, UndelayedMessagesKeepSendingOrderOnTheLoopThread) {
  RunningCore rc;
  std::vector<int> order;
  std::promise<void> done;
  bool onLoopThread = true;
  for (int i = 0; i < 100; ++i) {
    rc.core.PostClosure(
        [&, i] {
          onLoopThread = onLoopThread && std::this_thread::get_id() == rc.looperThread;
          order.push_back(i);
          if (i == 99) done.set_value();
        },
        0);
  }
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(onLoopThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(KestrelLooper, DelaysCountFromSending) {
  Core core;
  core.Setup();
  const int64_t sent = MonotonicNowNs();
  int64_t ran = 0;
  core.PostClosure([&] { ran = MonotonicNowNs(); }, 50);
  core.PostClosure([&] { core.GetLooper()->quit(); }, 120);
  std::this_thread::sleep_for(80ms);  // the loop is busy: not yet running
  const int64_t started = MonotonicNowNs();
  core.GetLooper()->run();
  ASSERT_NE(ran, 0);
  EXPECT_GE(ran - sent, 50'000'000);
  // its time had passed when the loop took it: dispatched at once, not 50 ms later
  EXPECT_LT(ran - started, 40'000'000);
  core.Discard();
}

// The loop takes a message sent from a closure in the same wake-up; the
// closure's own running time must not be taken off the message's delay.
TEST(KestrelLooper, DelayCountsFromSendingAfterABusyClosure) {
  RunningCore rc;
  std::promise<int64_t> ran;
  int64_t sent = 0;
  rc.core.PostClosure(
      [&] {
        std::this_thread::sleep_for(100ms);
        sent = MonotonicNowNs();
        rc.core.PostClosure([&] { ran.set_value(MonotonicNowNs()); }, 50);
      },
      0);
  auto result = ran.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_GE(result.get() - sent, 49'000'000);
}

TEST(KestrelLooper, ShorterDelayRunsFirst) {
  RunningCore rc;
  std::vector<int> order;
  std::promise<void> done;
  rc.core.PostClosure(
      [&] {
        order.push_back(2);
        done.set_value();
      },
      60);
  rc.core.PostClosure([&] { order.push_back(1); }, 20);
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(KestrelLooper, NothingIsDispatchedAfterQuit) {
  std::atomic<int> ran{0};
  {
    Core core;
    core.Setup();
    core.PostClosure([&] { core.GetLooper()->quit(); }, 0);
    core.PostClosure([&] { ++ran; }, 0);
    core.PostClosure([&] { ++ran; }, 5);
    core.GetLooper()->run();
    core.Discard();  // the queued messages are released unprocessed
  }
  EXPECT_EQ(ran, 0);
}

TEST(KestrelLooper, LostHandlerIsLoggedAndDropped) {
  auto looper = std::make_shared<Looper>();
  auto handler = std::make_shared<CoreHandler>(looper);
  std::shared_ptr<Message> msg = handler->ObtainMessage(CoreHandler::RunOnce);
  msg->Set<Closure>("closure", [] { FAIL() << "must not run"; });
  msg->SendToTarget(0);
  handler.reset();
  auto quitter = std::make_shared<CoreHandler>(looper);
  std::shared_ptr<Message> quit = quitter->ObtainMessage(CoreHandler::RunOnce);
  quit->Set<Closure>("closure", [&] { looper->quit(); });
  quit->SendToTarget(0);
  testing::internal::CaptureStdout();
  looper->run();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dispatching message 0, found handler doesn't exit now\n");

  testing::internal::CaptureStdout();
  msg->SendToTarget(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "post message 0, handler not exits now\n");
  std::shared_ptr<Message> orphan = quitter->ObtainMessage(7);
  looper.reset();
  testing::internal::CaptureStdout();
  orphan->SendToTarget(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "post message 7, looper not exits now\n");
}

// Due times advance by exactly the interval while the repetition keeps up;
// a repetition that ended a whole interval late restarts the rate (the
// machine may be busy), so only on-time steps are held to the exact step.
TEST(KestrelLooper, IntervalDueTimesStepByExactlyTheInterval) {
  constexpr int64_t kInterval = 16'700'000;
  constexpr int64_t kLateBy = 1'000'000;  // the looper's delays are whole milliseconds
  // A repetition found more than a millisecond late once its call has returned
  // (a preempted thread, seen only by the looper) is due at that moment: its
  // step exceeds the interval by at least the late millisecond. Any other
  // step is exactly the interval; a due time taken from when the call started
  // would drift by the wake-up latency instead. The repetitions run until a
  // few exact steps are seen, within a bound.
  constexpr size_t kExactWanted = 4, kMaxCalls = 120;
  RunningCore rc;
  std::vector<int64_t> dueTimes;
  size_t exactSteps = 0;
  std::promise<void> done;
  std::shared_ptr<Message> msg;
  std::mutex m;
  std::unique_lock<std::mutex> hold(m);  // keeps the closure from reading msg before it is stored
  msg = rc.core.PostInterval(
      [&] {
        std::lock_guard<std::mutex> g(m);
        int64_t due = 0;
        if (msg->Find<int64_t>("executeTime", &due)) {
          if (!dueTimes.empty() && due - dueTimes.back() == kInterval) ++exactSteps;
          dueTimes.push_back(due);
        }
        if (exactSteps == kExactWanted || dueTimes.size() == kMaxCalls) {
          done.set_value();
          rc.core.GetLooper()->quit();
        }
      },
      16.7);
  hold.unlock();
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  rc.thread.join();
  for (size_t i = 1; i < dueTimes.size(); ++i) {
    const int64_t step = dueTimes[i] - dueTimes[i - 1];
    if (step != kInterval) EXPECT_GE(step, kInterval + kLateBy) << i;
  }
  EXPECT_EQ(exactSteps, kExactWanted) << dueTimes.size() << " calls";
}

// A call that takes longer than the interval is followed at once, not after
// another interval.
TEST(KestrelLooper, LateRepetitionRunsAgainAtOnce) {
  RunningCore rc;
  std::vector<int64_t> starts, ends;
  std::promise<void> done;
  rc.core.PostInterval(
      [&] {
        starts.push_back(MonotonicNowNs());
        if (starts.size() == 4) {
          done.set_value();
          rc.core.GetLooper()->quit();
          return;
        }
        std::this_thread::sleep_for(60ms);
        ends.push_back(MonotonicNowNs());
      },
      30.0);
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  rc.thread.join();
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_LT(starts[i] - ends[i - 1], 15'000'000) << i;
}

// LIBEV_FLAGS naming a back-end this system lacks (event ports) leaves libev
// without a loop: the looper refuses to exist with libev's own exception.
TEST(KestrelLooper, NoLoopForTheFlagsThrowsTheLibraryException) {
  ASSERT_EQ(setenv("LIBEV_FLAGS", "32", 1), 0);
  try {
    Looper looper;
    ADD_FAILURE() << "a looper without a loop";
  } catch (const ev::bad_loop& error) {
    EXPECT_STREQ(error.what(), "libev event loop cannot be initialized, bad value of LIBEV_FLAGS?");
  } catch (...) {
    ADD_FAILURE() << "another exception than libev's";
  }
  unsetenv("LIBEV_FLAGS");
  Looper fine;
}

TEST(KestrelLooperDeathTest, Preconditions) {
  EXPECT_KESTREL_DEATH(
      {
        Looper looper;
        looper.sendMessageWithDelayMs(nullptr, -1);
      },
      "KESTREL ASSERT: ms >= 0\n");
  EXPECT_KESTREL_DEATH(
      {
        Looper looper;
        looper.quit();
      },
      "KESTREL ASSERT: mThreadID == this_thread::get_id\\(\\)\n");
  EXPECT_KESTREL_DEATH(
      {
        auto looper = std::make_shared<Looper>();
        auto handler = std::make_shared<CoreHandler>(looper);
        handler->HandleMessage(handler->ObtainMessage(CoreHandler::RunOnce));
      },
      "KESTREL ASSERT: msg->Find<Closure>\\(\"closure\", &closure\\)\n");
  EXPECT_KESTREL_DEATH(
      {
        auto looper = std::make_shared<Looper>();
        auto handler = std::make_shared<CoreHandler>(looper);
        auto msg = handler->ObtainMessage(0);
        msg->Set<double>("closure", 1.0);
        bool b;
        msg->Find<bool>("closure", &b);
      },
      "KESTREL ASSERT: Is<U>\\(\\)\n");
}

/*
 * Exercises the dispatcher with real loop threads and the real clock, mostly through a fixture
 * that runs one dispatcher with a recording handler. The handler's hook runs on the loop thread,
 * so a test can park the loop there on a latch, arrange or inspect the queue, and let it go on. A
 * final event of type kDone tells the test that the loop has got that far. Log messages are
 * checked by capturing stdout or stderr around the call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventloop/event.h"
#include "eventloop/event_dispatcher.h"

namespace {

using cvn::Event;
using cvn::EventDispatcher;
using Clock = std::chrono::steady_clock;

// A one-shot gate.
class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  bool WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a latch opened before the wait and spurious wakeups; false means that
    // the time ran out.
    return condition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open_; });
  }
  // A fatal assertion returns only from this function: after 30 seconds the failure is recorded
  // and the calling test carries on.
  void Wait() { ASSERT_TRUE(WaitFor(30000)) << "latch never opened"; }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

struct Handled {
  int type;
  std::thread::id thread;
  Clock::time_point at;
};

// Records each event it handles; an optional hook runs inside HandleEvent.
class Recorder : public cvn::EventHandler {
 public:
  void HandleEvent(const std::shared_ptr<Event>& event) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the hook runs, so once kDone has opened the latch, its own record is
      // already in the list.
      handled_.push_back({event->type_, std::this_thread::get_id(), Clock::now()});
    }
    // Called without the mutex, so a hook that blocks doesn't stop the test from reading the list.
    if (hook) hook(event);
  }
  std::vector<Handled> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, which the caller can go through while the loop adds more.
    return handled_;
  }
  std::vector<int> Types() {
    std::vector<int> types;
    for (const auto& h : Items()) types.push_back(h.type);
    return types;
  }
  std::function<void(const std::shared_ptr<Event>&)> hook;

 private:
  std::mutex mutex_;
  std::vector<Handled> handled_;
};

// Events of this type open the latch that the test waits on.
constexpr int kDone = 99;

class EventDispatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    dispatcher_ = std::make_shared<EventDispatcher>();
    dispatcher_->name_ = "TestDispatcher";
    recorder_ = std::make_shared<Recorder>();
    // The hook is set before Run, as it is read on the loop thread without a lock. Tests that
    // replace it do so before they post.
    recorder_->hook = [this](const std::shared_ptr<Event>& e) {
      if (e->type_ == kDone) done_.Open();
    };
    dispatcher_->Run();
  }
  void TearDown() override {
    dispatcher_->Stop();
    // Tests may have released already; a second Stop and Release find nothing left to do.
    dispatcher_->Release();
  }
  std::shared_ptr<Event> Make(int type) { return Event::Create(type, recorder_, dispatcher_); }
  // Posts a final event and waits until it has been handled.
  void Drain(int delayMs = 0) {
    // With no delay the final event queues behind everything posted so far. For delayed events the
    // caller passes a longer delay than theirs. The latch opens once, so a test can drain only
    // once.
    Make(kDone)->PostWithDelay(delayMs);
    done_.Wait();
  }

  std::shared_ptr<EventDispatcher> dispatcher_;
  std::shared_ptr<Recorder> recorder_;
  Latch done_;
};

TEST_F(EventDispatcherTest, ImmediateEventsRunOnTheLoopThreadInQueueOrder) {
  Latch firstQueued;
  std::thread a([&] {
    Make(1)->Post();
    firstQueued.Open();
  });
  std::thread b([&] {
    // Fixes the order across the two threads: event 2 is posted only after event 1 is in the
    // queue.
    firstQueued.Wait();
    Make(2)->Post();
  });
  a.join();
  b.join();
  Drain();
  auto items = recorder_->Items();
  ASSERT_EQ(recorder_->Types(), (std::vector<int>{1, 2, kDone}));
  for (const auto& h : items) {
    EXPECT_NE(h.thread, std::this_thread::get_id());
    // Both events and kDone must share a single thread that isn't the test's.
    EXPECT_EQ(h.thread, items[0].thread);
  }
}

TEST_F(EventDispatcherTest, DelayedEventsFireInDueOrderAfterTheirDelay) {
  // Taken before the posts, so each due time lies at least the delay after it.
  Clock::time_point posted = Clock::now();
  Make(1)->PostWithDelay(100);
  Make(2)->PostWithDelay(0);
  Make(3)->PostWithDelay(40);
  Drain(150);
  auto items = recorder_->Items();
  ASSERT_EQ(recorder_->Types(), (std::vector<int>{2, 3, 1, kDone}));
  // Only lower bounds are checked, since a busy machine may fire a timer late.
  EXPECT_GE(items[1].at - posted, std::chrono::milliseconds(40));
  EXPECT_GE(items[2].at - posted, std::chrono::milliseconds(100));
}

TEST_F(EventDispatcherTest, CancelledDelayedEventNeverRunsAndIsReleased) {
  auto event = Make(5);
  std::weak_ptr<Event> watch = event;
  event->PostWithDelay(50);
  // The loop may or may not have made the timer by now; the cancel has to work from the queue and
  // from the timer map.
  event->Cancel();
  event.reset();
  // Must hold at once, without waiting for the loop to run the timer's finalizer.
  EXPECT_TRUE(watch.expired());
  // Waits 100 ms, well past the 50 ms at which the cancelled event would have fired.
  Drain(100);
  EXPECT_EQ(recorder_->Types(), std::vector<int>{kDone});
}

TEST_F(EventDispatcherTest, CancelOfQueuedEventWithdrawsIt) {
  Latch inside, gate;
  recorder_->hook = [&](const std::shared_ptr<Event>& e) {
    if (e->type_ == 1) {
      inside.Open();
      gate.Wait();
    }
    if (e->type_ == kDone) done_.Open();
  };
  Make(1)->Post();
  // Once inside is open, the loop sits in the handler of event 1 and can't take anything from the
  // queue.
  inside.Wait();
  auto queued = Make(2);
  queued->Post();
  // Event 1 left the queue before it was dispatched, so only event 2 counts.
  EXPECT_EQ(dispatcher_->GetPendingCount(), 1);
  queued->Cancel();
  EXPECT_EQ(dispatcher_->GetPendingCount(), 0);
  gate.Open();
  Drain();
  EXPECT_EQ(recorder_->Types(), (std::vector<int>{1, kDone}));
}

TEST_F(EventDispatcherTest, CancelOfADispatchedEventIsLogged) {
  auto event = Make(7);
  event->Post();
  // Makes sure event 7 has been handled, so the cancel below finds it neither queued nor timed.
  Drain();
  testing::internal::CaptureStdout();
  event->Cancel();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(" V event_dispatcher.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("cancel no delay event failed. type:7not found in queue\n"), std::string::npos) << log;

  auto delayed = Make(8);
  delayed->PostWithDelay(5);
  // Whether this withdraws the event from the queue or from its timer, or comes after it fired, no
  // timer context is left on it for the second cancel.
  delayed->Cancel();
  testing::internal::CaptureStdout();
  delayed->Cancel();
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("cancel timer event failed. extra data not set\n"), std::string::npos) << log;
}

TEST_F(EventDispatcherTest, EventOfAGoneHandlerIsDropped) {
  auto gone = std::make_shared<Recorder>();
  auto event = Event::Create(3, gone, dispatcher_);
  // Drops the only strong reference; the event itself holds the handler weakly.
  gone.reset();
  // The message comes from the loop thread, so capturing starts before the post and ends after the
  // drain.
  testing::internal::CaptureStdout();
  event->Post();
  Drain();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("invalid handler session \n"), std::string::npos) << log;
  EXPECT_EQ(recorder_->Types(), std::vector<int>{kDone});
}

TEST_F(EventDispatcherTest, PromoteLatestKeepsTheNewestOfATypeFirst) {
  Latch inside, gate;
  int n = 0;
  recorder_->hook = [&](const std::shared_ptr<Event>& e) {
    if (e->type_ == 0) {
      inside.Open();
      gate.Wait();
    }
    if (e->type_ == 10) e->GetDataCopy("n", &n);
    if (e->type_ == kDone) done_.Open();
  };
  Make(0)->Post();
  // With the loop parked, the next three posts stay queued as 10 (n=1), 20, 10 (n=2).
  inside.Wait();
  auto a1 = Make(10);
  a1->SetData("n", 1);
  a1->Post();
  Make(20)->Post();
  auto a2 = Make(10);
  a2->SetData("n", 2);
  a2->Post();
  // Drops the first 10 and moves the second to the front, which leaves 10 (n=2), 20.
  dispatcher_->PromoteLatest(10);
  EXPECT_EQ(dispatcher_->GetPendingCount(), 2);
  // No event of type 30 is queued, so nothing changes.
  dispatcher_->PromoteLatest(30);
  EXPECT_EQ(dispatcher_->GetPendingCount(), 2);
  gate.Open();
  Drain();
  EXPECT_EQ(recorder_->Types(), (std::vector<int>{0, 10, 20, kDone}));
  // The payload shows which of the two events survived.
  EXPECT_EQ(n, 2);
}

TEST_F(EventDispatcherTest, PayloadCopiesAndTypedReads) {
  auto event = Make(0);
  event->SetData("exporterSource", std::make_shared<std::string>("source"));
  event->SetData("count", 3);
  auto clone = event->CloneWithType(4);
  EXPECT_EQ(clone->type_, 4);
  // Changes the clone's map only; the original still reads 3.
  clone->SetData("count", 9);

  int count = 0;
  ASSERT_TRUE(event->GetDataCopy("count", &count));
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(clone->GetDataCopy("count", &count));
  EXPECT_EQ(count, 9);
  std::shared_ptr<std::string> source;
  ASSERT_TRUE(clone->GetDataCopy("exporterSource", &source));
  // The payload value is a shared_ptr, so the copy points at the same string as the original.
  EXPECT_EQ(*source, "source");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(event->GetDataCopy("exporterInfo", &count));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("unable to find key: exporterInfo\n"), std::string::npos) << log;

  double wrong = 0;
  testing::internal::CaptureStderr();
  // The stored type must match exactly: an int isn't converted to double.
  EXPECT_THROW(event->GetDataCopy("count", &wrong), std::bad_cast);
  testing::internal::GetCapturedStderr();

  // A clone goes to the same handler.
  clone->Post();
  Drain();
  EXPECT_EQ(recorder_->Types(), (std::vector<int>{4, kDone}));
}

TEST_F(EventDispatcherTest, StopIgnoresLaterPostsAndSecondStops) {
  dispatcher_->Stop();
  testing::internal::CaptureStderr();
  // Stop has cleared the running flag by the time it returns, so the post is refused even if the
  // loop thread hasn't ended yet.
  Make(6)->Post();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" E event_dispatcher.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("try to regsiter when not runnig:TestDispatcher what:6\n"), std::string::npos) << log;
  dispatcher_->Stop();
  // TearDown releases once more, so this also covers a repeated Release.
  dispatcher_->Release();
  EXPECT_TRUE(recorder_->Types().empty());
}

TEST_F(EventDispatcherTest, ReleaseDropsQueuedEventsAndPendingTimers) {
  Latch inside, gate;
  recorder_->hook = [&](const std::shared_ptr<Event>& e) {
    if (e->type_ == 1) {
      inside.Open();
      gate.Wait();
    }
  };
  Make(1)->Post();
  inside.Wait();
  auto queued = Make(2);
  auto timer = Make(3);
  // The weak pointers show whether the dispatcher has let go of the events once the test's own
  // references are gone.
  std::weak_ptr<Event> watchQueued = queued, watchTimer = timer;
  queued->Post();
  timer->PostWithDelay(60000);
  queued.reset();
  timer.reset();
  // Stopped while the handler still blocks: when the gate opens, the running flag is already false
  // and the loop dispatches nothing more.
  dispatcher_->Stop();
  gate.Open();
  dispatcher_->Release();
  EXPECT_TRUE(watchQueued.expired());
  EXPECT_TRUE(watchTimer.expired());
  EXPECT_EQ(recorder_->Types(), std::vector<int>{1});
}

TEST_F(EventDispatcherTest, HandlerMayStopItsOwnDispatcher) {
  Latch stopped;
  recorder_->hook = [&](const std::shared_ptr<Event>& e) {
    if (e->type_ == 1) {
      // Called on the loop thread, where Stop breaks the loop directly and the current handler
      // still finishes.
      dispatcher_->Stop();
      stopped.Open();
    }
  };
  Make(1)->Post();
  // Waits until Stop has returned inside the handler, so that the next post is sure to be refused.
  stopped.Wait();
  Make(2)->Post();  // refused: no longer running
  dispatcher_->Release();
  EXPECT_EQ(recorder_->Types(), std::vector<int>{1});
}

TEST_F(EventDispatcherTest, ReleaseWithoutStopEndsTheLoop) {
  Make(1)->Post();
  Drain();
  Latch released;
  // Releases on a thread of its own, so a join that never returns shows up as a timeout and
  // doesn't hang the test.
  std::thread releaser([&] {
    dispatcher_->Release();
    released.Open();
  });
  const bool returned = released.WaitFor(10000);
  if (!returned) dispatcher_->Stop();  // unblocks the join so that the test can end
  releaser.join();
  EXPECT_TRUE(returned) << "Release waited for a loop that nobody stopped";
  Make(2)->Post();  // refused: the dispatcher no longer runs
  EXPECT_EQ(recorder_->Types(), (std::vector<int>{1, kDone}));
}

TEST(EventDispatcher, PostingWithTheDispatcherGoneIsLogged) {
  auto recorder = std::make_shared<Recorder>();
  auto dispatcher = std::make_shared<EventDispatcher>();
  auto event = Event::Create(1, recorder, dispatcher);
  // Run was never called, so there is no thread to join and the destructor's check passes without
  // Release.
  dispatcher.reset();
  testing::internal::CaptureStdout();
  event->Post();
  event->Cancel();
  std::string log = testing::internal::GetCapturedStdout();
  size_t first = log.find("weak dispatcher is invalid now\n");
  ASSERT_NE(first, std::string::npos) << log;
  // Searching on from behind the first match proves that both Post and Cancel logged the line.
  EXPECT_NE(log.find("weak dispatcher is invalid now\n", first + 1), std::string::npos) << log;
}

TEST(EventDispatcher, ManyPostersAllEventsArrive) {
  auto dispatcher = std::make_shared<EventDispatcher>();
  auto recorder = std::make_shared<Recorder>();
  Latch all;
  std::atomic<int> count{0};
  recorder->hook = [&](const std::shared_ptr<Event>&) {
    // Opens the latch on the last of 4 * 100 events.
    if (++count == 400) all.Open();
  };
  dispatcher->Run();
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      // Delays of 0, 1 and 2 ms mix direct dispatch with timers while four threads post at once.
      for (int i = 0; i < 100; ++i) Event::Create(t, recorder, dispatcher)->PostWithDelay(i % 3);
    });
  }
  for (auto& p : posters) p.join();
  all.Wait();
  dispatcher->Stop();
  dispatcher->Release();
  EXPECT_EQ(count.load(), 400);
}

// A cancel may meet its timer as the loop starts the timer's callback; the
// two must neither wait for each other nor let the event run after it was
// withdrawn. Many timers fall due together and are cancelled in the order the
// loop fires them, so that cancels and callbacks meet.
TEST(EventDispatcher, CancelsThatMeetTheirFiringTimersNeitherHangNorRunTwice) {
  constexpr int kEvents = 3000;
  auto dispatcher = std::make_shared<EventDispatcher>();
  auto recorder = std::make_shared<Recorder>();
  Latch done;
  recorder->hook = [&](const std::shared_ptr<Event>& e) {
    if (e->type_ == kDone) done.Open();
  };
  dispatcher->Run();
  std::vector<std::shared_ptr<Event>> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(Event::Create(i, recorder, dispatcher));
  for (const auto& event : events) event->PostWithDelay(20);
  // Wakes about 1 ms before the first timers fall due, so the cancels run while the loop is
  // firing.
  std::this_thread::sleep_for(std::chrono::milliseconds(19));
  for (const auto& event : events) event->Cancel();
  std::vector<std::weak_ptr<Event>> watched(events.begin(), events.end());
  // Leaves any remaining references with the dispatcher, so an event still alive after Release
  // would be one it had kept.
  events.clear();
  Event::Create(kDone, recorder, dispatcher)->PostWithDelay(5);
  done.Wait();
  dispatcher->Stop();
  dispatcher->Release();
  std::vector<int> seen(kEvents, 0);
  for (int type : recorder->Types()) {
    if (type != kDone) ++seen[size_t(type)];
  }
  for (int i = 0; i < kEvents; ++i) {
    // Zero or one is right: either the cancel or the timer may win, but an event must not run
    // twice.
    EXPECT_LE(seen[size_t(i)], 1) << i;
    EXPECT_TRUE(watched[size_t(i)].expired()) << i;
  }
}

TEST(EventDispatcherDeathTest, RunTwiceIsAFatalCheck) {
  // The threadsafe style runs the test afresh in a new process, which suits code that starts
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EventDispatcher dispatcher;
        dispatcher.Run();
        dispatcher.Run();
      },
      "Run called twice");
}

}  // namespace

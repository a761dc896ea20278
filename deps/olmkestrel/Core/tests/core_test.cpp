// Run loops, named events and the engine clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Core/Core.h"
#include "Core/Time/Clock.h"
#include "kestrel_death.h"

using namespace Kestrel;

TEST(KestrelRunLoop, IdsAndDeferredChanges) {
  RunLoop loop;
  std::vector<int> calls;
  const RunLoop::Id a = loop.Add([&] { calls.push_back(1); });
  EXPECT_EQ(a, 1);
  const RunLoop::Id b = loop.Add([&] { calls.push_back(2); });
  EXPECT_EQ(b, 2);
  loop.Remove(b);  // added and removed before any update: never runs
  EXPECT_TRUE(loop.HasCallback(b));
  loop.Run();
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_FALSE(loop.HasCallback(b));
  EXPECT_EQ(loop.Add([] {}), 3);  // ids are not reused
}

TEST(KestrelRunLoop, CallbackRemovingItselfIsGoneWhenRunReturns) {
  RunLoop loop;
  int calls = 0;
  RunLoop::Id self = 0;
  self = loop.Add([&] {
    ++calls;
    loop.Remove(self);
  });
  int added = 0;
  loop.Add([&] { loop.Add([&] { ++added; }); });
  loop.Run();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(added, 0);  // added during the iteration: takes effect afterwards
  EXPECT_FALSE(loop.HasCallback(self));
  loop.Run();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(added, 1);
}

TEST(KestrelCore, EventClosuresWaitForTheSignalInOrder) {
  Core core;
  core.Setup();
  std::vector<int> order;
  core.PostAfterEvent("ready", [&] { order.push_back(1); });
  core.PostAfterEvent("ready", [&] { order.push_back(2); });
  core.SignalEvent("ready");
  core.SignalEvent("ready");  // a second signal changes nothing
  core.PostClosure([&] { core.PostAfterEvent("ready", [&] { order.push_back(3); }); }, 0);
  core.PostClosure([&] { core.PostClosure([&] { core.GetLooper()->quit(); }, 5); }, 0);
  core.GetLooper()->run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  core.Discard();
}

TEST(KestrelCore, SetupAndDiscard) {
  Core core;
  EXPECT_FALSE(core.IsValid());
  core.Setup();
  EXPECT_TRUE(core.IsValid());
  core.PostClosure([] {}, 1000);  // never run: no component runs the looper
  core.Discard();
  EXPECT_FALSE(core.IsValid());
  EXPECT_KESTREL_DEATH(core.Discard(), "KESTREL ASSERT: IsValid\\(\\)\n");
}

TEST(KestrelClock, MicrosecondsSinceStart) {
  const int64_t t0 = Clock::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t dt = Clock::Now() - t0;
  EXPECT_GE(dt, 100000);
  // Microseconds, not nanoseconds: far below 1e8 however busy the machine.
  EXPECT_LT(dt, 20000000);
}

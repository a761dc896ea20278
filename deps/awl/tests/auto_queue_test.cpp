#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "awl/auto_queue.h"
#include "test_latch.h"

namespace {

using awl_test::Latch;

TEST(AutoQueue, DeliversItemsInOrderUpToTheLastOne) {
  std::thread::id producerThread;
  awl::AutoQueue<int> queue(3, [&, n = 0](bool* last) mutable {
    producerThread = std::this_thread::get_id();
    *last = n == 9;
    return n++;
  });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(queue.Next(), i);
  EXPECT_NE(producerThread, std::this_thread::get_id());
}

TEST(AutoQueue, ProducesAtMostQueueSizeAhead) {
  std::atomic<int> produced{0};
  Latch threeMade, fourthMade;
  awl::AutoQueue<int> queue(3, [&](bool* last) {
    int n = produced++;
    if (n == 2) threeMade.Open();
    if (n == 4) fourthMade.Open();
    *last = n == 5;
    return n;
  });
  queue.StartExecutor();
  threeMade.Wait();
  // The fourth item waits until one is taken.
  EXPECT_FALSE(fourthMade.WaitFor(150));
  EXPECT_EQ(produced.load(), 3);
  EXPECT_EQ(queue.Next(), 0);
  EXPECT_EQ(queue.Next(), 1);
  fourthMade.Wait();
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(queue.Next(), i);
}

TEST(AutoQueue, NothingRunsBeforeFirstUseAndDestructionDropsQueuedItems) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> calls{0};
  {
    awl::AutoQueue<std::shared_ptr<int>> idle(2, [&](bool*) {
      ++calls;
      return token;
    });
  }
  EXPECT_EQ(calls.load(), 0);
  {
    Latch full;
    awl::AutoQueue<std::shared_ptr<int>> queue(2, [&](bool*) {
      if (++calls == 2) full.Open();
      return token;
    });
    queue.StartExecutor();
    full.Wait();
  }
  // Destruction joined the worker and freed the items it had queued.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(AutoQueueDeathTest, NextAfterTheLastItemIsACallerError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        awl::AutoQueue<int> queue(1, [](bool* last) {
          *last = true;
          return 1;
        });
        queue.Next();
        queue.Next();
      },
      "Check failed \\(!lastOneConsumed_\\)");
}

}  // namespace

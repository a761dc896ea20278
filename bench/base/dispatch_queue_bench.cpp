// Cost of one task through a dispatch queue.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "awl/dispatch_queue.h"
#include "awl/dispatch_queue2.h"

namespace {

// Throughput: the producer dispatches a batch of small tasks, then waits for
// the queue to drain. range(0) is the bound (0: none).
template <typename Queue>
void BM_QueueThroughput(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)), "bench");
  constexpr int kBatch = 1000;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue.Dispatch([&sum, i] { sum += i; });
    queue.WaitUntilEmpty();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK_TEMPLATE(BM_QueueThroughput, awl::DispatchQueue)->Arg(0)->Arg(2)->Arg(10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_QueueThroughput, awl::DispatchQueue2)->Arg(0)->Arg(2)->Arg(10)->UseRealTime();

// Round trip: one task at a time, the producer waiting for each to run
// (hand-over to the worker and back).
template <typename Queue>
void BM_QueueRoundTrip(benchmark::State& state) {
  Queue queue(0, "bench");
  std::mutex mutex;
  std::condition_variable ran;
  for (auto _ : state) {
    bool done = false;
    queue.Dispatch([&] {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ran.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return done; });
  }
  queue.WaitUntilEmpty();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_QueueRoundTrip, awl::DispatchQueue)->UseRealTime();
BENCHMARK_TEMPLATE(BM_QueueRoundTrip, awl::DispatchQueue2)->UseRealTime();

}  // namespace

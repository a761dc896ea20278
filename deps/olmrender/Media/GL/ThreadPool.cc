/*
 * Runs tasks on threads that are created on first use: enqueue starts the workers, queues the task
 * and wakes one of them, and WorkerLoop takes tasks from the front. startMutex_ guards the thread
 * list, queueMutex_ the queue and the stop flag.
 */
#include "Media/GL/ThreadPool.h"

#include <stdexcept>

namespace olmrender {

ThreadPool::ThreadPool(size_t threadCount, std::string label)
    : threadCount_(threadCount), label_(std::move(label)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Set under the lock, so a worker between testing its condition and sleeping can't miss the
    // wake-up.
    stop_ = true;
  }
  condition_.notify_all();
  std::lock_guard<std::mutex> lock(startMutex_);
  for (std::thread& worker : workers_) worker.join();
}

std::future<void> ThreadPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (!started_) {
      started_ = true;
      workers_.reserve(threadCount_);
      for (size_t i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    }
  }
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> result = packaged.get_future();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stop_) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks_.push_back(std::move(packaged));
  }
  condition_.notify_one();
  return result;
}

void ThreadPool::WorkerLoop() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      condition_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_ && tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked so that other workers can proceed; an exception ends up in the task's future,
    // not in this thread.
    task();
  }
}

}  // namespace olmrender

// A fixed number of worker threads, started by the first task, that run
// queued tasks in order. Destruction lets the queued tasks finish first.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olmrender {

class ThreadPool {
 public:
  // The label is kept for diagnostics; the threads are not named.
  ThreadPool(size_t threadCount, std::string label);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Throws std::runtime_error "enqueue on stopped ThreadPool" once stopping.
  std::future<void> enqueue(std::function<void()> task);

  const std::string& label() const { return label_; }
  bool IsStarted() {
    std::lock_guard<std::mutex> lock(startMutex_);
    return started_;
  }

 private:
  void WorkerLoop();

  const size_t threadCount_;
  const std::string label_;
  std::vector<std::thread> workers_;
  bool started_ = false;
  std::mutex startMutex_;
  std::deque<std::packaged_task<void()>> tasks_;
  std::mutex queueMutex_;
  std::condition_variable condition_;
  bool stop_ = false;
};

}  // namespace olmrender

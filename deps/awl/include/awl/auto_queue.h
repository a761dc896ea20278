// Bounded producer/consumer queue whose own worker thread calls the producer.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "llog/llog.h"

namespace awl {

// The worker calls producer_ outside the lock and appends each item; it
// pauses while queueSize_ items wait, and ends after the item for which the
// producer set its "last" flag. Next() starts the worker on first use.
template <typename T>
class AutoQueue {
 public:
  using Producer = std::function<T(bool* last)>;

  AutoQueue(int queueSize, const Producer& producer) : queueSize_(queueSize), producer_(producer) {}

  // Discards the queued items and joins the worker; a producer call in
  // progress finishes first. Must not run on the worker thread.
  ~AutoQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.clear();
      quit_ = true;
      condition_.notify_all();
    }
    if (started_) executor_.join();
    items_.clear();
  }

  AutoQueue(const AutoQueue&) = delete;
  AutoQueue& operator=(const AutoQueue&) = delete;

  void StartExecutor() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    started_ = true;
    executor_ = std::thread([this] { WorkerLoop(); });
  }

  // The oldest item; blocks until there is one.
  T Next() {
    bool started;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      CHECK(!lastOneConsumed_);
      CHECK(!quit_);
      started = started_;
    }
    if (!started) StartExecutor();
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    condition_.notify_all();
    if (items_.empty() && lastOneProduced_) lastOneConsumed_ = true;
    return item;
  }

 private:
  void WorkerLoop() {
    CHECK(queueSize_ > 0);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return items_.size() < static_cast<size_t>(queueSize_) || quit_; });
        if (quit_) return;
      }
      bool last = false;
      T item = producer_(&last);
      std::lock_guard<std::mutex> lock(mutex_);
      lastOneProduced_ = last;
      items_.push_back(std::move(item));
      condition_.notify_all();
      if (last) return;
    }
  }

  const int queueSize_;
  const Producer producer_;
  std::thread executor_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::list<T> items_;
  bool lastOneProduced_ = false;
  bool started_ = false;
  bool quit_ = false;
  bool lastOneConsumed_ = false;
};

}  // namespace awl

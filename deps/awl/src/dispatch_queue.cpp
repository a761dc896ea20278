#include "awl/dispatch_queue.h"

#include <iterator>

#include "llog/llog.h"
#include "posix_system/process.h"

namespace awl {

DispatchQueue::DispatchQueue(int maxPending, const std::string& name)
    : maxPending_(maxPending), name_(name) {
  worker_ = std::thread([this] { WorkerLoop(); });
}

DispatchQueue::~DispatchQueue() {
  std::deque<std::function<void()>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    // The running task keeps its place at the front until it returns.
    auto first_waiting = tasks_.begin() + (running_ ? 1 : 0);
    waiting.assign(std::make_move_iterator(first_waiting), std::make_move_iterator(tasks_.end()));
    tasks_.erase(first_waiting, tasks_.end());
    workCondition_.notify_all();
  }
  // Destroyed without running, outside the lock, while a running task finishes.
  waiting.clear();
  worker_.join();
}

void DispatchQueue::Dispatch(const std::function<void()>& task) {
  CHECK(task) << "empty task dispatched to " << name_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (maxPending_ > 0) {
      spaceCondition_.wait(lock, [this] { return tasks_.size() < static_cast<size_t>(maxPending_); });
    }
    tasks_.push_back(task);
  }
  // Woken after the unlock, the worker doesn't block on the mutex at once.
  workCondition_.notify_one();
}

void DispatchQueue::WorkerLoop() {
  posix::SetCurrentThreadName(name_);
  while (!quit_) {
    std::function<void()>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workCondition_.wait(lock, [this] { return !tasks_.empty() || quit_; });
      if (quit_) return;
      // Producers only append, so the front element stays put while it runs.
      task = &tasks_.front();
      running_ = true;
    }
    (*task)();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.pop_front();
      running_ = false;
    }
    spaceCondition_.notify_all();
  }
}

void DispatchQueue::WaitUntilEmpty() {
  std::unique_lock<std::mutex> lock(mutex_);
  spaceCondition_.wait(lock, [this] { return tasks_.empty(); });
}

bool DispatchQueue::IsEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

bool DispatchQueue::IsFull() {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxPending_ > 0 && tasks_.size() >= static_cast<size_t>(maxPending_);
}

}  // namespace awl

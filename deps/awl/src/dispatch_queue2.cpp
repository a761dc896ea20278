/*
 * Runs tasks one at a time, in the order they were queued, on a single worker thread that the
 * constructor starts. Dispatch copies a task into tasks_ and wakes the worker; WorkerLoop moves it
 * out, sets running_ and calls it. The two fields, read together under mutex_, decide whether the
 * queue is full or empty. spaceCondition_ is signalled after a task ends and serves both blocked
 * dispatchers and WaitUntilEmpty.
 */
#include "awl/dispatch_queue2.h"

#include "llog/llog.h"
#include "posix_system/process.h"

namespace awl {

DispatchQueue2::DispatchQueue2(int maxPending, const std::string& name)
    : maxPending_(maxPending), name_(name) {
  worker_ = std::thread([this] { WorkerLoop(); });
}

DispatchQueue2::~DispatchQueue2() {
  std::deque<std::function<void()>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    waiting.swap(tasks_);
    workCondition_.notify_all();
  }
  // Destroyed without running, outside the lock, while a running task finishes.
  waiting.clear();
  worker_.join();
}

void DispatchQueue2::Dispatch(const std::function<void()>& task) {
  CHECK(task) << "empty task dispatched to " << name_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto count = [this] { return tasks_.size() + (running_ ? 1 : 0); };
    if (maxPending_ > 0 && count() >= static_cast<size_t>(maxPending_)) {
      // The running task fills a place but can't be discarded: with a limit of 1 and a task
      // running, tasks_ is empty and the caller waits even when discardOldest_ is set.
      if (discardOldest_ && !tasks_.empty()) {
        tasks_.pop_front();
      } else {
        spaceCondition_.wait(lock, [&] { return count() < static_cast<size_t>(maxPending_); });
      }
    }
    tasks_.push_back(task);
  }
  // Woken after the unlock, the worker doesn't block on the mutex at once.
  workCondition_.notify_one();
}

void DispatchQueue2::WorkerLoop() {
  posix::SetCurrentThreadName(name_);
  while (!quit_) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workCondition_.wait(lock, [this] { return !tasks_.empty() || quit_; });
      if (quit_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      running_ = true;
    }
    // Runs without mutex_, so other threads can queue tasks meanwhile.
    task();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    spaceCondition_.notify_all();
    task = nullptr;
  }
}

// Must not be called from a task: running_ stays true until that task returns, so the wait would
// never end.
void DispatchQueue2::WaitUntilEmpty() {
  std::unique_lock<std::mutex> lock(mutex_);
  spaceCondition_.wait(lock, [this] { return !running_ && tasks_.empty(); });
}

bool DispatchQueue2::IsEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !running_ && tasks_.empty();
}

bool DispatchQueue2::SetPriority(int /*priority*/) { return false; }

}  // namespace awl

// Serial executor that takes a task out of the queue before running it and
// can drop the oldest waiting task instead of blocking the producer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace awl {

// maxPending counts the waiting tasks plus the running one; 0 or less means
// no bound. With discardOldest_ a full queue drops its oldest waiting task;
// the running task is never dropped, so a bound of 1 still blocks.
class DispatchQueue2 {
 public:
  DispatchQueue2(int maxPending, const std::string& name);
  // Lets a running task finish; waiting tasks are destroyed without running,
  // before the running one has returned.
  ~DispatchQueue2();
  DispatchQueue2(const DispatchQueue2&) = delete;
  DispatchQueue2& operator=(const DispatchQueue2&) = delete;

  void Dispatch(const std::function<void()>& task);
  // Returns once no task waits or runs.
  void WaitUntilEmpty();
  bool IsEmpty();
  // Thread priorities are not changed: always false.
  bool SetPriority(int priority);

  bool discardOldest_ = false;

 private:
  void WorkerLoop();

  const int maxPending_;
  const std::string name_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable spaceCondition_;
  std::condition_variable workCondition_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  std::thread worker_;
};

}  // namespace awl

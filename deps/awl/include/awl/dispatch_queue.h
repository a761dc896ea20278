// Serial executor whose running task keeps its place in the queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace awl {

// One worker thread runs the tasks one at a time in submission order.
// maxPending counts the running task too; 0 or less means no bound, else a
// producer waits in Dispatch while the queue holds that many tasks.
class DispatchQueue {
 public:
  DispatchQueue(int maxPending, const std::string& name);
  // Lets a running task finish; waiting tasks are destroyed without running,
  // before the running one has returned.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  void Dispatch(const std::function<void()>& task);
  // Returns once no task waits or runs.
  void WaitUntilEmpty();
  bool IsEmpty();
  bool IsFull();

 private:
  void WorkerLoop();

  const int maxPending_;
  const std::string name_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable spaceCondition_;
  std::condition_variable workCondition_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;  // the front task runs
  std::thread worker_;
};

}  // namespace awl

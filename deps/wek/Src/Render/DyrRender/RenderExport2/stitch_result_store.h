// The hand-over of stitch results from the stitch and fusion queues to the
// render thread: a first-in first-out list and a one-entry slot, each with
// its own lock; a take waits until there is something to take.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace wek {
namespace frender {

template <typename T>
class StitchResultList {
 public:
  // The size after appending.
  size_t Push(std::shared_ptr<T> result) {
    size_t size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(std::move(result));
      size = results_.size();
    }
    condition_.notify_one();
    return size;
  }
  std::shared_ptr<T> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !results_.empty(); });
    std::shared_ptr<T> result = std::move(results_.front());
    results_.pop_front();
    return result;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<std::shared_ptr<T>> results_;
};

template <typename T>
class StitchResultSlot {
 public:
  // Replaces an entry not yet taken; true when there was one.
  bool Put(std::shared_ptr<T> result) {
    bool occupied;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      occupied = result_ != nullptr;
      result_ = std::move(result);
    }
    condition_.notify_one();
    return occupied;
  }
  std::shared_ptr<T> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return result_ != nullptr; });
    return std::move(result_);
  }
  bool Occupied() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_ != nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::shared_ptr<T> result_;
};

}  // namespace frender
}  // namespace wek

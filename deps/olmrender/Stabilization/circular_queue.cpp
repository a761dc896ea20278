#include "Stabilization/circular_queue.h"

#include "llog/llog.h"

namespace olmrender {

CircularQueue::CircularQueue(int capacity, std::string name) : name_(std::move(name)) {
  if (capacity < 2) {
    LLOG(ERROR) << name_ << " capacity " << capacity << " holds no item, using 2";
    capacity = 2;
  }
  items_.resize(static_cast<size_t>(capacity));
}

void CircularQueue::PushLocked(const GyroQueueItem& item) {
  const size_t n = items_.size();
  if (SizeLocked() == n - 1) readIndex_ = (readIndex_ + 1) % n;
  items_[writeIndex_] = item;
  writeIndex_ = (writeIndex_ + 1) % n;
}

void CircularQueue::Push(const GyroQueueItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  PushLocked(item);
}

void CircularQueue::PushAll(const std::vector<GyroQueueItem>& items) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : items) PushLocked(item);
}

size_t CircularQueue::Capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

bool CircularQueue::Resize(int capacity) {
  if (capacity < 2) {
    LLOG(ERROR) << name_ << " refused capacity " << capacity;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Lay the items out afresh from slot 0 so both indexes stay inside the ring.
  const size_t n = items_.size();
  const size_t keep = std::min(SizeLocked(), static_cast<size_t>(capacity) - 1);
  std::vector<GyroQueueItem> next(static_cast<size_t>(capacity));
  const size_t first = (readIndex_ + SizeLocked() - keep) % n;
  for (size_t i = 0; i < keep; ++i) next[i] = items_[(first + i) % n];
  items_ = std::move(next);
  readIndex_ = 0;
  writeIndex_ = keep;
  return true;
}

size_t CircularQueue::SizeLocked() const {
  const size_t n = items_.size();
  return (writeIndex_ + n - readIndex_) % n;
}

size_t CircularQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SizeLocked();
}

size_t CircularQueue::FreeSlots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size() - 1 - SizeLocked();
}

size_t CircularQueue::LatestLocked() const {
  if (readIndex_ == writeIndex_) return writeIndex_;
  return writeIndex_ == 0 ? items_.size() - 1 : writeIndex_ - 1;
}

size_t CircularQueue::LatestIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return LatestLocked();
}

GyroQueueItem CircularQueue::Front() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_[readIndex_];
}

bool CircularQueue::IsInRange(int64_t timeMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (readIndex_ == writeIndex_) return false;
  return items_[readIndex_].timestampMs <= timeMs && timeMs <= items_[LatestLocked()].timestampMs;
}

GyroQueueItem CircularQueue::GetGyroData(double timeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto t = static_cast<int64_t>(timeMs);
  if (readIndex_ == writeIndex_) {
    LLOG(ERROR) << name_ << " dequeue is empty!!!";
    return lastItem_;
  }
  const size_t n = items_.size();
  const GyroQueueItem& oldest = items_[readIndex_];
  const GyroQueueItem& newest = items_[LatestLocked()];
  if (t < oldest.timestampMs) {
    LLOG(ERROR) << name_ << " Gyro timestamp ahead Frame timestamp! Frame timestamp is too late."
                << " frame timestamp:" << t << " earliest gyro timestamp:" << oldest.timestampMs;
    return lastItem_;
  }
  if (t > newest.timestampMs) {
    LLOG(ERROR) << name_ << " frame ahead gyro! Gyro Timestamp is too late."
                << " frame timestamp:" << t << " latest gyro timestamp:" << newest.timestampMs;
    return lastItem_;
  }
  if (t == newest.timestampMs) {
    lastItem_ = newest;
    LLOG(INFO) << name_ << " hit latest timestamp/ms:" << t;
    return lastItem_;
  }
  if (t == oldest.timestampMs) {
    lastItem_ = oldest;
    LLOG(INFO) << name_ << " hit earliest timestamp/ms:" << t;
    return lastItem_;
  }
  size_t low = readIndex_;
  size_t high = writeIndex_ < readIndex_ ? writeIndex_ + n - 1 : writeIndex_ - 1;
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (items_[mid % n].timestampMs <= t) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const GyroQueueItem& a = items_[low % n];
  const GyroQueueItem& b = items_[(low + 1) % n];
  if (b.timestampMs == a.timestampMs) {
    lastItem_ = a;
    return lastItem_;
  }
  if (b.timestampMs < a.timestampMs) {
    LLOG(ERROR) << name_ << " second timestamp:" << b.timestampMs << " first tmiestamp:" << a.timestampMs;
    return lastItem_;
  }
  const auto f = static_cast<float>((timeMs - static_cast<double>(a.timestampMs)) /
                                    static_cast<double>(b.timestampMs - a.timestampMs));
  lastItem_ = {t, glm::slerp(a.preRotation, b.preRotation, f), glm::slerp(a.orientation, b.orientation, f)};
  return lastItem_;
}

glm::quat GetQueueRotation(CircularQueue& queue, int64_t timeMs) {
  const GyroQueueItem item = queue.GetGyroData(static_cast<double>(timeMs));
  return item.preRotation * item.orientation;
}

}  // namespace olmrender

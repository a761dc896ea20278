/*
 * Keeps timed orientations in a ring and answers a time by binary search and spherical
 * interpolation. `head_` is the oldest record and `tail_` the next slot to write; one slot stays
 * unused, so equal indexes can only mean empty. The locking methods rely on helpers that take no
 * lock, because `mutex_` is not recursive and a second lock on the same thread would hang. Records
 * have to be pushed in rising time order, since the search depends on it. A lookup that fails
 * repeats `lastResult_`, the last answer given.
 */
#include "Stabilization/circular_queue.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "llog/llog.h"

namespace olmrender {

namespace {

// An int capacity widened to a slot count: a negative one is a length error.
size_t SlotCount(int capacity) {
  if (capacity < 0) throw std::length_error("circular queue capacity " + std::to_string(capacity));
  return static_cast<size_t>(capacity);
}

}  // namespace

CircularQueue::CircularQueue(int capacity, std::string name) : name_(std::move(name)) {
  slots_.resize(SlotCount(capacity));
}

size_t CircularQueue::NextIndex(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

// Needs at least one slot, as size() - 1 would wrap on an empty ring. BackIndexUnlocked calls it
// only when the indexes differ, which implies slots.
size_t CircularQueue::PrevIndex(size_t i) const { return i == 0 ? slots_.size() - 1 : i - 1; }

size_t CircularQueue::WrapIndex(size_t i) const { return slots_.empty() ? 0 : i % slots_.size(); }

// Once the ring has wrapped, the two stretches are added: 8 slots with head 6 and tail 2 hold 8 -
// 6 + 2 = 4 records, in slots 6, 7, 0 and 1.
size_t CircularQueue::CountUnlocked() const {
  if (tail_ >= head_) return tail_ - head_;
  return slots_.size() - head_ + tail_;
}

size_t CircularQueue::BackIndexUnlocked() const { return head_ == tail_ ? tail_ : PrevIndex(tail_); }

void CircularQueue::PushUnlocked(const GyroQuatItem& item) {
  // A ring without slots keeps nothing.
  if (slots_.empty()) return;
  // The oldest record goes before the write, otherwise `tail_` would catch up with `head_` and a
  // full ring would look empty.
  if (CountUnlocked() + 1 >= slots_.size()) head_ = NextIndex(head_);
  slots_[tail_] = item;
  tail_ = NextIndex(tail_);
}

void CircularQueue::Push(const GyroQuatItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  PushUnlocked(item);
}

void CircularQueue::PushBatch(const std::vector<GyroQuatItem>& items) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : items) PushUnlocked(item);
}

bool CircularQueue::Contains(int64_t timestampMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (head_ == tail_) return false;
  return slots_[head_].timestampMs <= timestampMs && timestampMs <= slots_[BackIndexUnlocked()].timestampMs;
}

// The reads below take the lock too: the feeding thread pushes while others read.
GyroQuatItem CircularQueue::Front() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.empty() ? GyroQuatItem() : slots_[head_];
}

size_t CircularQueue::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountUnlocked();
}

size_t CircularQueue::FreeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.empty() ? 0 : slots_.size() - 1 - CountUnlocked();
}

size_t CircularQueue::Capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

size_t CircularQueue::BackIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BackIndexUnlocked();
}

void CircularQueue::Resize(int capacity) {
  // Checked before the lock and before any change, so a refused capacity leaves the ring as it
  // was.
  const size_t size = SlotCount(capacity);
  std::lock_guard<std::mutex> lock(mutex_);
  // Laid out afresh from slot 0, so that both indexes stay inside the ring.
  const size_t keep = std::min(CountUnlocked(), size == 0 ? 0 : size - 1);
  std::vector<GyroQuatItem> next(size);
  // Skips the oldest records when shrinking: 5 records into 4 slots keep 3, so copying starts at
  // the third.
  const size_t first = CountUnlocked() - keep;
  for (size_t i = 0; i < keep; ++i) next[i] = slots_[WrapIndex(head_ + first + i)];
  slots_ = std::move(next);
  head_ = 0;
  tail_ = keep;
}

GyroQuatItem CircularQueue::GetGyroData(double timeMs) {
  static constexpr const char* kLookup = "olmrender::CircularQueue::GetGyroData: ";
  std::lock_guard<std::mutex> lock(mutex_);
  // Range checks and search use whole milliseconds, the fraction being cut off; it counts again
  // only in the interpolation factor.
  const auto t = static_cast<int64_t>(timeMs);
  if (head_ == tail_) {
    LLOG(ERROR) << kLookup << name_ << " dequeue is empty!!!";
    return lastResult_;
  }
  const size_t n = slots_.size();
  const GyroQuatItem& oldest = slots_[head_];
  const GyroQuatItem& newest = slots_[BackIndexUnlocked()];
  if (t < oldest.timestampMs) {
    LLOG(ERROR) << kLookup << name_ << " Gyro timestamp ahead Frame timestamp! Frame timestamp is too late."
                << " frame timestamp:" << t << " earliest gyro timestamp:" << oldest.timestampMs;
    return lastResult_;
  }
  if (t > newest.timestampMs) {
    LLOG(ERROR) << kLookup << name_ << " frame ahead gyro! Gyro Timestamp is too late."
                << " frame timestamp:" << t << " latest gyro timestamp:" << newest.timestampMs;
    return lastResult_;
  }
  // Must come before the search: for the newest record there is no later neighbour, and slot low +
  // 1 would be the unused one.
  if (t == newest.timestampMs) {
    lastResult_ = newest;
    LLOG(INFO) << kLookup << name_ << " hit latest timestamp/ms:" << t;
    return lastResult_;
  }
  if (t == oldest.timestampMs) {
    lastResult_ = oldest;
    LLOG(INFO) << kLookup << name_ << " hit earliest timestamp/ms:" << t;
    return lastResult_;
  }
  size_t low = head_;
  // Indexes run on past the end and are reduced modulo n on access: with n = 8, head 6 and tail 2,
  // the search covers 6 to 9.
  size_t high = tail_ < head_ ? tail_ + n - 1 : tail_ - 1;
  while (low < high) {
    // Rounded up so that `low = mid` makes progress; rounded down, low 6 and high 7 would loop
    // forever. The loop ends on the last record not later than t.
    const size_t mid = (low + high + 1) / 2;
    if (slots_[mid % n].timestampMs <= t) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const GyroQuatItem& a = slots_[low % n];
  const GyroQuatItem& b = slots_[(low + 1) % n];
  if (b.timestampMs == a.timestampMs) {
    lastResult_ = a;
    return lastResult_;
  }
  // Records out of order give no usable interval, so the previous answer stands.
  if (b.timestampMs < a.timestampMs) {
    LLOG(ERROR) << kLookup << name_ << " second timestamp:" << b.timestampMs << " first tmiestamp:" << a.timestampMs;
    return lastResult_;
  }
  // Neighbours at 100 and 110 and a time of 104.5 give f = 0.45; the result is stamped 104.
  const auto f = static_cast<float>((timeMs - static_cast<double>(a.timestampMs)) /
                                    static_cast<double>(b.timestampMs - a.timestampMs));
  lastResult_ = GyroQuatItem(glm::slerp(a.baseQuat, b.baseQuat, f), glm::slerp(a.orientQuat, b.orientQuat, f), t);
  return lastResult_;
}

// Works on a copied record, so the product needs no lock. A time outside the ring yields the
// rotation of the last answer.
glm::quat RotationAt(CircularQueue& queue, int64_t timeMs) {
  const GyroQuatItem item = queue.GetGyroData(static_cast<double>(timeMs));
  return item.baseQuat * item.orientQuat;
}

}  // namespace olmrender

// A fixed ring of timed orientations for live gyro data, shared between the
// thread that feeds the gyro filter and the readers of orientations: pushes
// drop the oldest record once full, the time lookup interpolates between the
// neighbours of a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

namespace olmrender {

struct GyroQuatItem {
  GyroQuatItem() = default;
  GyroQuatItem(const glm::quat& baseQuat, const glm::quat& orientQuat, const int64_t& timestampMs)
      : timestampMs(timestampMs), baseQuat(baseQuat), orientQuat(orientQuat) {}

  // Whole milliseconds of gyro time.
  int64_t timestampMs = 0;
  // Kept and interpolated with the record.
  glm::quat baseQuat{1, 0, 0, 0};
  // The stabiliser orientation at the time: what the readers use.
  glm::quat orientQuat{1, 0, 0, 0};
};

class CircularQueue {
 public:
  // A ring of N slots holds N - 1 records (one slot holds none); a negative
  // capacity throws std::length_error.
  CircularQueue(int capacity, std::string name);

  void Push(const GyroQuatItem& item);
  // The whole batch under one lock: a reader sees all of it or none.
  void PushBatch(const std::vector<GyroQuatItem>& items);
  // For a caller that holds the lock.
  void PushUnlocked(const GyroQuatItem& item);
  // Both ends inclusive; false when empty.
  bool Contains(int64_t timestampMs) const;
  // The oldest record; whatever its slot holds when empty.
  GyroQuatItem Front() const;
  size_t Count() const;
  size_t FreeCount() const;
  size_t Capacity() const;
  // Keeps the newest records that fit, from slot 0; a negative capacity
  // throws std::length_error.
  void Resize(int capacity);
  size_t NextIndex(size_t i) const;
  size_t PrevIndex(size_t i) const;
  size_t WrapIndex(size_t i) const;
  // Slot of the newest record; tail_ when empty.
  size_t BackIndex() const;
  // The record at a time, interpolated between its neighbours; the last
  // record handed out when the time lies outside the ring.
  GyroQuatItem GetGyroData(double timeMs);

 private:
  size_t CountUnlocked() const;
  size_t BackIndexUnlocked() const;

  std::string name_;
  mutable std::mutex mutex_;
  std::vector<GyroQuatItem> slots_;
  GyroQuatItem lastResult_;
  size_t head_ = 0;
  size_t tail_ = 0;
};

// The whole rotation of the record at a whole millisecond: base ⊗
// orientation of what GetGyroData gives for that time.
glm::quat RotationAt(CircularQueue& queue, int64_t timeMs);

}  // namespace olmrender

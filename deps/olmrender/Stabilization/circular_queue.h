// A ring of time-stamped orientations for live gyro data: pushes drop the
// oldest entry once full, reads interpolate between the neighbours of a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

namespace olmrender {

struct GyroQueueItem {
  int64_t timestampMs = 0;
  glm::quat preRotation{1, 0, 0, 0};
  glm::quat orientation{1, 0, 0, 0};
};

class CircularQueue {
 public:
  // A ring of N slots holds N − 1 items; N below 2 would hold none and is
  // raised to 2.
  CircularQueue(int capacity, std::string name);

  void Push(const GyroQueueItem& item);
  void PushAll(const std::vector<GyroQueueItem>& items);
  size_t Capacity() const;
  // Keeps the newest items that fit; false, nothing changed, below 2 slots.
  bool Resize(int capacity);
  size_t Size() const;
  size_t FreeSlots() const;
  // Slot of the newest item; the write slot when empty.
  size_t LatestIndex() const;
  GyroQueueItem Front() const;
  bool IsInRange(int64_t timeMs) const;
  // The item at a time, interpolated between its neighbours; the last item
  // handed out when the time lies outside the ring.
  GyroQueueItem GetGyroData(double timeMs);

 private:
  void PushLocked(const GyroQueueItem& item);
  size_t SizeLocked() const;
  size_t LatestLocked() const;

  std::string name_;
  mutable std::mutex mutex_;
  std::vector<GyroQueueItem> items_;
  size_t readIndex_ = 0;
  size_t writeIndex_ = 0;
  GyroQueueItem lastItem_;
};

// preRotation ⊗ orientation of the item at a time.
glm::quat GetQueueRotation(CircularQueue& queue, int64_t timeMs);

}  // namespace olmrender

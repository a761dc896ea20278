// The monotonic clock the dispatcher orders delayed events by.
#pragma once

#include <chrono>
#include <cstdint>

namespace cvn {

inline int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace cvn

// Nanoseconds of the monotonic clock, the time base of looper messages.
#pragma once

#include <time.h>

#include <cstdint>

namespace Kestrel {

inline int64_t MonotonicNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace Kestrel

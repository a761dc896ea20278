#include "Core/Time/Clock.h"

#include "Core/Looper/MonotonicClock.h"

namespace Kestrel {

namespace {
const int64_t processStartNs = MonotonicNowNs();
}

// From the monotonic clock in nanoseconds: no overflow for centuries.
int64_t Clock::Now() { return (MonotonicNowNs() - processStartNs) / 1000; }

}  // namespace Kestrel

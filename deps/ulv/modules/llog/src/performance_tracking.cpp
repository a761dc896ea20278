/*
 * Reads the steady clock at construction and logs the difference from the destructor, so changes
 * to the system time do not distort it.
 */
#include "llog/performance_tracking.h"

#include <chrono>

#include "llog/llog.h"

namespace cvn {
namespace {

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PerformanceTrackingObj::PerformanceTrackingObj(const std::string& name)
    : name_(name), start_(MonotonicNs()) {}

PerformanceTrackingObj::~PerformanceTrackingObj() {
  if (disabled_) return;
  // Whole milliseconds, rounded down: 1,999,999 ns is logged as 1 ms.
  const int64_t elapsed = (MonotonicNs() - start_) / 1000000;
  LLOG(INFO) << "[" << name_ << "]" << " in [" << elapsed << " ms]";
}

}  // namespace cvn

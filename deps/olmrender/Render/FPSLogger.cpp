/*
 * Keeps a count and a start time and closes a period only inside the call that counts a frame, so
 * nothing is logged while no frames arrive.
 */
#include "FPSLogger.h"

#include <chrono>
#include <utility>

#include "llog/llog.h"

namespace cvn {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FPSLogger::FPSLogger(std::string name, double intervalSeconds)
    : interval_(intervalSeconds), name_(std::move(name)), startNs_(SteadyNowNs()) {}

void FPSLogger::Inc() {
  ++count_;
  const int64_t now = SteadyNowNs();
  const double ms = static_cast<double>((now - startNs_) / 1000000);
  if (ms < interval_ * 1000.0) return;
  // Divides by the time really elapsed, not the nominal interval.
  const double fps = count_ * 1000.0 / ms;
  startNs_ = now;
  count_ = 0;
  LLOG(INFO) << "FPSCounter:" << name_ << " fps:" << fps;
}

}  // namespace cvn

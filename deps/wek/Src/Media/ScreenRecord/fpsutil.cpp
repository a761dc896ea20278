/*
 * Counts frames under a lock and logs their rate; the interval is checked only inside Inc, so
 * nothing is logged while no frames arrive.
 */
#include "Media/ScreenRecord/fpsutil.h"

#include <chrono>

#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

namespace {
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

FPSUtil::FPSUtil(std::string name, double intervalSec)
    : intervalSec_(intervalSec), name_(std::move(name)), lastTime_(SteadyNowNs()) {}

void FPSUtil::Inc() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  const int64_t elapsed = ElapsedMs(lastTime_);
  if (elapsed >= intervalSec_ * 1000) {
    // Divides by the time really elapsed, not the nominal interval: 60 frames in 2500 ms give 24.
    const double fps = count_ * 1000.0 / static_cast<double>(elapsed);
    lastTime_ = SteadyNowNs();
    count_ = 0;
    LLOG(INFO) << name_ << " fps:" << fps;
  }
}

}  // namespace wek

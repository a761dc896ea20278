// What the driver's re-render and remux stages share with it: the file
// paths, the frame count of the SLAM pass, the suspend flag and progress.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace slam_stabilizer {

struct StageContext {
  std::string source_video_path_;
  std::string output_path_;
  std::string temp_video_path_;
  // Ends with "/"; holds "fusion_trajectory.txt".
  std::string temp_dir_;
  std::atomic<double> stabilize_progress_{0.0};
  std::atomic<double> combine_progress_{0.0};
  std::atomic<bool> suspended_{false};
  int32_t frame_count_ = 0;
};

// Progress lines every tenth of the work, at least every item.
inline int64_t MessageInterval(int64_t total) { return total >= 10 ? total / 10 : 1; }
// Percent done; 0 while the total is unknown.
inline double Percent(int64_t done, int64_t total) {
  return total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

// How long the SLAM pass waits after a frame tracked in `track_seconds` so that it never runs
// faster than the clip plays: whole microseconds, none without a frame rate; the count saturates
// for a frame rate too low to be one.
inline uint32_t PacingWaitMicroseconds(double fps, double track_seconds) {
  if (!(fps > 0)) return 0;
  const double wait = 1.0 / fps - track_seconds;
  return wait > 0 ? static_cast<uint32_t>(std::min(wait * 1e6, static_cast<double>(UINT32_MAX))) : 0u;
}

}  // namespace slam_stabilizer

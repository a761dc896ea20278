// What the benchmarks share: the median time of a few runs and the 1080p
// camera-like recording they read.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

constexpr int kRuns = 5;

// Seconds taken by the middle one of `kRuns` runs of `action`.
inline double Median(const std::function<void()>& action) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    action();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// "recording.mp4" in `dir` (which must exist), made once with the ffmpeg
// tool: 60 s of 1080p30 H.264 (GOPs of 30, two B-frames) and stereo AAC.
// Empty when the tool fails.
inline std::string Recording(const std::string& dir) {
  const std::string path = dir + "/recording.mp4";
  if (Exists(path)) return path;
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
      "sine=sample_rate=48000 -t 60 -ac 2 -c:v libx264 -preset ultrafast -qp 12 -g 30 -bf 2 "
      "-c:a aac '" + path + "'";
  return std::system(make.c_str()) == 0 ? path : std::string();
}

}  // namespace bench

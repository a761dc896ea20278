// Frames per second of a stage, logged at a fixed interval.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace wek {

class FPSUtil {
 public:
  FPSUtil(std::string name, double intervalSec);
  // Counts one frame; logs "<name> fps:<rate>" once per interval. Writers on
  // several threads (an output and its scaled copy) may share one counter.
  void Inc();

 private:
  int32_t count_ = 0;
  double intervalSec_;
  std::string name_;
  int64_t lastTime_;
  std::mutex mutex_;
};

}  // namespace wek

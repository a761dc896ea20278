// Counts frames and logs their rate once a period has passed.
#pragma once

#include <cstdint>
#include <string>

namespace cvn {

class FPSLogger {
 public:
  FPSLogger(std::string name, double intervalSeconds);
  // Counts one frame; logs "FPSCounter:<name> fps:<rate>" when the period is over.
  void Inc();

 private:
  int32_t count_ = 0;
  double interval_;
  std::string name_;
  int64_t startNs_;
};

}  // namespace cvn

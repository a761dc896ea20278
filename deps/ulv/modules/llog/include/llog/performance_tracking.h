// Scope timer: logs the time between construction and destruction.
#pragma once

#include <cstdint>
#include <string>

namespace cvn {

class PerformanceTrackingObj {
 public:
  explicit PerformanceTrackingObj(const std::string& name);
  ~PerformanceTrackingObj();
  PerformanceTrackingObj(const PerformanceTrackingObj&) = delete;
  PerformanceTrackingObj& operator=(const PerformanceTrackingObj&) = delete;

  void SetDisabled(bool disabled) { disabled_ = disabled; }

 private:
  std::string name_;
  int64_t start_;
  bool disabled_ = false;
};

}  // namespace cvn

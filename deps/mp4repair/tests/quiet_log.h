// The engine's log at errors only while this lives, unless the environment
// variable it names is set: the property tests run hundreds of repairs.
#pragma once

#include <cstdlib>

#include "llog/llog.h"

namespace cvn::mp4repair::testing {

class QuietLog {
 public:
  explicit QuietLog(const char* loudVariable) : saved_(llog::GetLogOptions()->minLevel) {
    if (!std::getenv(loudVariable)) llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  }
  ~QuietLog() { llog::GetLogOptions()->minLevel = saved_; }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  int saved_;
};

}  // namespace cvn::mp4repair::testing

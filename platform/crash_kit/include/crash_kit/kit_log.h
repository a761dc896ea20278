// The crash kit's own log: one line per record on the standard error stream,
// prefixed with process id, thread id, date and time, level and position.
#pragma once

#include <sstream>

namespace crash_kit {

class LogLine {
 public:
  LogLine(const char* level, const char* file, int line);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

}  // namespace crash_kit

#define CRASH_KIT_LOG(level) ::crash_kit::LogLine(#level, __FILE__, __LINE__).stream()

/*
 * Collects one record in a string stream and writes it to standard error when the LogLine is
 * destroyed, which for the macro's temporary is the end of the logging statement.
 */
#include "crash_kit/kit_log.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace crash_kit {

LogLine::LogLine(const char* level, const char* file, int line) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y%m%d/%H%M%S", &local);
  const char* base = std::strrchr(file, '/');
  stream_ << '[' << getpid() << ':' << syscall(SYS_gettid) << ':' << stamp << '.'
          << now.tv_usec / 1000 << ':' << level << ':' << (base ? base + 1 : file) << '(' << line
          << ")] ";
}

LogLine::~LogLine() {
  stream_ << '\n';
  // A single fwrite of the finished text keeps records from several threads from mixing within a
  // line.
  const std::string text = stream_.str();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace crash_kit

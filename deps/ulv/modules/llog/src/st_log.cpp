/*
 * Formats a message into fixed stack buffers and passes the finished line to a single write() on
 * the instance's descriptor. The five level functions are generated by one macro and differ only
 * in the letter they give Write. The time and the ids come from the same helpers as LogMessage
 * uses, but the minimum level and the sink's mutex play no part here.
 */
#include "llog/st_log.h"

#include <cinttypes>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "llog/llog.h"

namespace llog {
namespace {

std::string ErrnoText(int error) {
  char buffer[256] = {};
  // The returned pointer is used because this form of strerror_r need not fill the buffer.
  return strerror_r(error, buffer, sizeof(buffer));
}

}  // namespace

STLog& STLog::Global() {
  static STLog log(1);
  return log;
}

void STLog::setup(const char* path) {
  // Descriptor 2 marks an instance that has not been set up. The global one starts on 1, so it is
  // refused here.
  if (fd_ != 2) {
    std::fprintf(stderr, "log instance have inited\n");
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "STLog::setup(file=%s) failed: %s\n", path, ErrnoText(errno).c_str());
    return;
  }
  fd_ = fd;
}

void STLog::Write(const char* level, const char* tag, const char* format, va_list args) {
  char text[1024] = {};
  std::vsnprintf(text, sizeof(text), format, args);
  char line[1024] = {};
  int length = std::snprintf(line, sizeof(line), "%s  %" PRIu32 " %" PRIu32 " %s %s:  %s\n",
                             FormatTimestamp().c_str(), CurrentProcessId(), CurrentThreadId(),
                             level, tag != nullptr ? tag : "cvn", text);
  if (length < 0) return;
  // snprintf returns the length it needed, not what fitted: 1500 becomes 1023, which keeps write()
  // inside the buffer.
  if (length >= static_cast<int>(sizeof(line))) length = sizeof(line) - 1;
  int fd = fd_;
  // Only standard output is split by level; a log file receives every level.
  if (fd == 1 && (level[0] == 'W' || level[0] == 'E')) fd = 2;
  const ssize_t written = ::write(fd, line, static_cast<size_t>(length));
  if (written < length) {
    // Saved first, since the calls below may change errno.
    const int error = errno;
    std::fprintf(stderr, "log write not complete, %d/%d(%s)\n", static_cast<int>(written), length,
                 ErrnoText(error).c_str());
  }
}

#define LLOG_STLOG_WRITER(name, letter)                           \
  void STLog::name(const char* tag, const char* format, ...) {    \
    va_list args;                                                 \
    va_start(args, format);                                       \
    Write(letter, tag, format, args);                             \
    va_end(args);                                                 \
  }

LLOG_STLOG_WRITER(V, "V")
LLOG_STLOG_WRITER(D, "D")
LLOG_STLOG_WRITER(I, "I")
LLOG_STLOG_WRITER(W, "W")
LLOG_STLOG_WRITER(E, "E")

#undef LLOG_STLOG_WRITER

}  // namespace llog

// Descriptor-based line writer, used for FFmpeg's own log messages.
#pragma once

#include <cstdarg>

namespace llog {

class STLog {
 public:
  explicit STLog(int fd = 2) : fd_(fd) {}

  void setup(const char* path);
  int fd() const { return fd_; }

  void V(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void D(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void I(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void W(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void E(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The process-wide writer, on standard output from program start.
  static STLog& Global();

 private:
  void Write(const char* level, const char* tag, const char* format, va_list args);

  int fd_;
};

}  // namespace llog

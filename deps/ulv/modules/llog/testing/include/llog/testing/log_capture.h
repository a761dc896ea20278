// Collects what the process logger writes while the capture lives; the sink's
// earlier file is given back when it ends.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "llog/llog.h"

namespace llog::testing {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) {
    std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
    previous_ = llog::GetLogSink()->file;
    llog::GetLogSink()->file = file_;
  }
  ~LogCapture() {
    {
      std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
      llog::GetLogSink()->file = previous_;
    }
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() {
    std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) text.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }
  bool Contains(const std::string& part) { return Text().find(part) != std::string::npos; }
  // The first whole line that holds `part`, without its line break; empty
  // when none does.
  std::string Line(const std::string& part) {
    const std::string text = Text();
    const size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const size_t begin = text.rfind('\n', at);
    const size_t first = begin == std::string::npos ? 0 : begin + 1;
    const size_t end = text.find('\n', at);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
  }

 private:
  FILE* file_;
  FILE* previous_ = nullptr;
};

}  // namespace llog::testing

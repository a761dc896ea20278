/*
 * Points the process-wide llog sink at a file named after the process id and reads it back. Text
 * closes that file first, which flushes buffered records, and keeps the content for later calls.
 * Captures share both sink and path, so their lives must not overlap.
 */
#include "log_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "llog/llog.h"

namespace olmrender_test {

LogCapture::LogCapture()
    : path_(std::string(SALVORA_TEST_TMP) + "/olmrender_util_log_" + std::to_string(getpid()) + ".txt") {
  mkdir(SALVORA_TEST_TMP, 0755);
  llog::OpenLogFile(&llog::GetLogSink()->file, path_, false);
}

LogCapture::~LogCapture() {
  Close();
  std::remove(path_.c_str());
}

std::string LogCapture::Text() {
  if (open_) {
    Close();
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    text_ = text.str();
  }
  return text_;
}

void LogCapture::Close() {
  open_ = false;
  std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
  // The destructor comes here again after Text; the null pointer left by the first call prevents a
  // second fclose.
  if (llog::GetLogSink()->file) std::fclose(llog::GetLogSink()->file);
  llog::GetLogSink()->file = nullptr;
}

}  // namespace olmrender_test

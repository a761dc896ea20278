/*
 * Points the shared log sink at a file in the test folder and closes it before reading, so that
 * buffered lines are in the text.
 */
#include "log_capture.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "llog/llog.h"
#include "trailer_fixture.h"

namespace olmrender::testing {

LogCapture::LogCapture() : path_(TestPath("log.txt")) {
  llog::OpenLogFile(&llog::GetLogSink()->file, path_, false);
}

LogCapture::~LogCapture() { Close(); }

std::string LogCapture::Text() {
  Close();
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void LogCapture::Close() {
  std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
  if (llog::GetLogSink()->file) std::fclose(llog::GetLogSink()->file);
  // With the pointer cleared, the destructor's Close after Text finds nothing to close.
  llog::GetLogSink()->file = nullptr;
}

}  // namespace olmrender::testing

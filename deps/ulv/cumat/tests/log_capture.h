// Sends the process log to a file of the test while alive; Text() ends the
// capture and hands back what was written.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "llog/llog.h"

namespace cumat_test {

class LogCapture {
 public:
  // One file per process: ctest runs the cases of a binary side by side.
  LogCapture()
      : path_(std::string(SALVORA_TEST_TMP) + "/cumat-log-" + std::to_string(::getpid()) + ".txt") {
    std::filesystem::create_directories(SALVORA_TEST_TMP);
    llog::OpenLogFile(&llog::GetLogSink()->file, path_, false);
  }
  ~LogCapture() {
    Text();
    std::filesystem::remove(path_);
  }
  std::string Text() {
    {
      std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
      if (llog::GetLogSink()->file) std::fclose(llog::GetLogSink()->file);
      llog::GetLogSink()->file = nullptr;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Has(const std::string& line) { return Text().find(line) != std::string::npos; }

 private:
  std::string path_;
};

}  // namespace cumat_test

// Sends the process log to a file of the test while alive; Text() ends the
// capture and hands back what was written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "llog/llog.h"

namespace seqdn_test {

class LogCapture {
 public:
  LogCapture() : path_(std::string(SALVORA_TEST_TMP) + "/sequence-denoise-log.txt") {
    std::filesystem::create_directories(SALVORA_TEST_TMP);
    llog::OpenLogFile(&llog::GetLogSink()->file, path_, false);
  }
  ~LogCapture() { Text(); }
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

}  // namespace seqdn_test

// What llog writes while a test looks: the log goes to a file of the test
// folder for the capture's life.
#pragma once

#include <string>

namespace olmrender_test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far; the capture ends.
  std::string Text();

 private:
  void Close();
  std::string path_;
  std::string text_;
  bool open_ = true;
};

}  // namespace olmrender_test

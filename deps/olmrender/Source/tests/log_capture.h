// What the logger writes while a test looks.
#pragma once

#include <string>

namespace olmrender::testing {

// Sends the log to a file of the test folder while it lives.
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
};

}  // namespace olmrender::testing

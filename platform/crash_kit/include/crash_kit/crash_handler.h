// Starts crash handling for this process: installs the signal handler that
// writes a report into the database, and uploads the pending reports of
// earlier runs to the collector.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crash_kit {

struct HandlerOptions {
  std::string database;  // report database folder
  std::string url;       // collector address
  std::map<std::string, std::string> annotations;
  // "--no-rate-limit": upload every pending report; without it one per start.
  std::vector<std::string> arguments;
  // Uploads on a thread of the handler; otherwise before StartHandler returns.
  bool asynchronous_start = true;
};

class CrashHandler {
 public:
  CrashHandler() = default;
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;

  bool StartHandler(const HandlerOptions& options);
  // True when the handler is in place; a negative timeout waits without end.
  bool WaitForHandlerStart(int timeout_ms);
  // Blocks until the uploads of the last start have ended.
  void WaitForUploads();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool start_finished_ = false;
  bool started_ = false;
  std::thread uploader_;
};

}  // namespace crash_kit

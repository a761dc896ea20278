// Runs the probe worker (this executable, "HwaccelProbe") in a session
// directory, resumes it once after a failure, and publishes the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/hwaccel_util.h"
#include "av_toolbox/media_error.h"
#include "hwaccel_probe/task_process.h"

namespace cvn {

constexpr int32_t kDefaultWorkerTimeoutMs = 30000;

class ProbeMaster {
 public:
  explicit ProbeMaster(const std::string& baseDir);
  ~ProbeMaster();
  ProbeMaster(const ProbeMaster&) = delete;
  ProbeMaster& operator=(const ProbeMaster&) = delete;

  // Null on success. A second call returns the first call's outcome.
  ErrorPtr Start();
  void WaitFinish();
  // Stops the running worker, starts no further one, then waits for the thread.
  void Quit();
  // False, leaving result alone, until a result was loaded.
  bool GetProbeResult(ProbeResult* result);
  void SetWorkerArgs(const std::vector<std::string>& args);
  // The bound on the wait for one worker (negative: no bound). A worker still
  // running then is killed and counted as a failed attempt: the check it was
  // in counts as failed, and the second worker goes on with the checks after it.
  void SetWorkerTimeout(int32_t timeoutMs);

 private:
  void WorkThread();
  int32_t RunWorker();

  bool started_ = false;
  bool quit_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::string baseDir_;
  std::string sessionDir_;
  std::string exePath_;
  ProbeResult result_;
  bool finished_ = false;
  std::vector<std::string> workerArgs_;
  std::shared_ptr<TaskProcess> process_;
  ErrorPtr startError_;
  int32_t workerTimeoutMs_ = kDefaultWorkerTimeoutMs;
};

// /proc/self/exe resolved; empty when it cannot be read.
std::string GetExecutablePath();
// $TMPDIR, else the system default, ending with its separator.
std::string GetTempDirectory();
// Copies the worker's "log.txt" into the application log.
void DumpWokerLog(std::string sessionDir);

}  // namespace cvn

// Runs one child process: start, wait (cancellable from another thread), exit code.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cvn {

enum TaskProcessCode : int32_t {
  kNone = 0,
  kTimeout = 1,
  kCanceled = 2,
  kSyscall = 3,
};

const char* TaskProcessCodeToString(int32_t code);

struct TaskProcessStatus {
  int32_t code = kNone;
  std::string desc;
  std::string source;

  // ["[" source "]: "] code-text [" desc:" desc]
  std::string ToString() const;
};

std::ostream& operator<<(std::ostream& os, const TaskProcessStatus& status);

// The child gets exePath as its program and args as its arguments, each one
// argument whatever it holds.
class TaskProcess {
 public:
  TaskProcess(std::string exePath, std::vector<std::string> args)
      : exePath_(std::move(exePath)), args_(std::move(args)) {}
  virtual ~TaskProcess() = default;
  TaskProcess(const TaskProcess&) = delete;
  TaskProcess& operator=(const TaskProcess&) = delete;

  virtual TaskProcessStatus Create() = 0;
  // timeoutMs < 0 waits without end.
  virtual TaskProcessStatus Wait(int32_t timeoutMs) = 0;
  // Wakes a blocked Wait; every later call returns kCanceled. Any thread.
  virtual void Cancel() = 0;
  // Only after Wait returned kNone.
  virtual TaskProcessStatus GetExitCode(int32_t* exitCode) = 0;

 protected:
  const std::string exePath_;
  const std::vector<std::string> args_;
};

// Linux: fork and exec, a pidfd and an eventfd for the wait, waitpid for the
// status. The child dies with its parent and inherits only descriptors 0-2.
// Destroying the runner kills and reaps a child that still runs.
class TaskProcessLinux : public TaskProcess {
 public:
  TaskProcessLinux(std::string exePath, std::vector<std::string> args);
  ~TaskProcessLinux() override;

  TaskProcessStatus Create() override;
  TaskProcessStatus Wait(int32_t timeoutMs) override;
  void Cancel() override;
  TaskProcessStatus GetExitCode(int32_t* exitCode) override;

 private:
  TaskProcessStatus MakeSyscallError(const std::string& call, uint32_t value, int error);
  void Reap(int status);

  pid_t pid_ = 0;
  int pidFd_ = -1;
  int eventFd_ = -1;
  bool reaped_ = false;
  int32_t exitCode_ = 0;
  std::atomic<bool> cancelled_{false};
  TaskProcessStatus initError_;
};

std::shared_ptr<TaskProcess> NewTaskProcess(const std::string& exePath,
                                            const std::vector<std::string>& args);

}  // namespace cvn

/*
 * Runs one child process and waits for it with a time limit that another thread can cut short.
 * Create forks and learns through a pipe whether exec worked, Wait polls for the child's exit or a
 * cancellation, and GetExitCode hands out what Wait collected, so they are called in that order. A
 * pid_ of 0 means no child was started; reaped_ means it has been collected and its pid must not
 * be waited on or signalled again. The destructor kills and collects a child that is still
 * running.
 */
#include "hwaccel_probe/task_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "hwaccel_probe/system_error_message.h"
#include "llog/llog.h"

namespace cvn {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidFd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* path, char* const* argv, int errorPipe, pid_t parent) {
  // Linux ties this signal to the thread that forked, not to the whole process, so Create must be
  // called on a thread that outlives the child.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before the prctl took effect, no signal would come. A changed parent pid
  // reveals that case.
  if (getppid() != parent) _exit(127);
  // Every descriptor beyond 0-2 closes on exec, the error pipe included.
  if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
    // A kernel that refuses the close_range call gets the slow way, one descriptor at a time up to
    // the limit.
    long max = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // The signal mask survives exec, so without this the worker would inherit whatever the forking
  // thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(path, argv);
  // execv returns only on failure. The errno sent here is what lets Create tell a failed exec from
  // a started program.
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof(error));
  (void)ignored;
  _exit(127);
}

}  // namespace

const char* TaskProcessCodeToString(int32_t code) {
  switch (code) {
    case kNone: return "none";
    case kTimeout: return "timeout";
    case kCanceled: return "canceled";
    case kSyscall: return "syscall";
    default: return "unknown";
  }
}

std::string TaskProcessStatus::ToString() const {
  std::string text;
  if (!source.empty()) text += "[" + source + "]: ";
  text += TaskProcessCodeToString(code);
  if (!desc.empty()) text += " desc:" + desc;
  return text;
}

std::ostream& operator<<(std::ostream& os, const TaskProcessStatus& status) {
  return os << status.ToString();
}

TaskProcessLinux::TaskProcessLinux(std::string exePath, std::vector<std::string> args)
    : TaskProcess(std::move(exePath), std::move(args)) {
  eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (eventFd_ < 0) initError_ = MakeSyscallError("eventfd", 0, errno);
}

// Builds the status and also logs it, so callers that drop the return value, such as Cancel and
// the destructor, still leave a trace. An error of 0 adds no system text.
TaskProcessStatus TaskProcessLinux::MakeSyscallError(const std::string& call, uint32_t value,
                                                     int error) {
  TaskProcessStatus status;
  status.code = kSyscall;
  status.desc = call + " failed, hr: " + std::to_string(value);
  if (error != 0) status.desc += " desc:" + GetSystemErrorMessage(error);
  status.source = "TaskProcess";
  LLOG(VERBOSE) << status.ToString();
  return status;
}

TaskProcessStatus TaskProcessLinux::Create() {
  if (cancelled_) return {kCanceled, "", ""};
  if (initError_.code != kNone) return initError_;
  CHECK(!exePath_.empty());
  CHECK(pid_ == 0);

  // The array is built before the fork because allocating memory in the child is not
  // async-signal-safe. It borrows the strings of exePath_ and args_, which must stay unchanged
  // until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exePath_.c_str()));
  for (const std::string& arg : args_) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return MakeSyscallError("pipe2", 0, errno);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecChild(exePath_.c_str(), argv.data(), errorPipe[1], parent);
  // Saved at once, since the close below may overwrite errno.
  int forkError = errno;
  // While the parent holds a write end, the read below would never see end of file after a
  // successful exec.
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    return MakeSyscallError("fork", 0, forkError);
  }
  pid_ = pid;

  int execError = 0;
  ssize_t got;
  do {
    // A successful exec closes the child's write end, so read returns 0. A failed one delivers a
    // whole errno value. A child that exits before exec also gives 0 and shows up later as exit
    // code 127.
    got = read(errorPipe[0], &execError, sizeof(execError));
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof(execError))) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return MakeSyscallError("execv", 0, execError);
  }

  // The child has not been collected yet, so its pid cannot have been reused, even if it has
  // already exited.
  pidFd_ = PidfdOpen(pid_);
  if (pidFd_ < 0) return MakeSyscallError("pidfd_open", 0, errno);
  return {};
}

// Folds both ways of ending into one number: exit(3) gives 3, and death by SIGKILL gives 128 + 9 =
// 137.
void TaskProcessLinux::Reap(int status) {
  reaped_ = true;
  if (WIFEXITED(status))
    exitCode_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exitCode_ = 128 + WTERMSIG(status);
  else
    exitCode_ = 255;
}

TaskProcessStatus TaskProcessLinux::Wait(int32_t timeoutMs) {
  if (cancelled_) return {kCanceled, "", ""};
  CHECK(pid_ != 0);
  CHECK(eventFd_ >= 0);
  if (reaped_) return {};
  CHECK(pidFd_ >= 0);

  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so polls restarted after EINTR do not lengthen the wait. A
  // negative timeout ignores it and waits without limit.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int remaining = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{pidFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
    int ready = poll(fds, 2, remaining);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return MakeSyscallError("poll", static_cast<uint32_t>(ready), errno);
    }
    if (ready == 0) return {kTimeout, "poll", ""};
    // The exit is looked at before the cancellation, so a child that has ended is collected even
    // when both are ready.
    if (fds[0].revents != 0) {
      int status = 0;
      pid_t done;
      do {
        done = waitpid(pid_, &status, 0);
      } while (done < 0 && errno == EINTR);
      if (done != pid_) return MakeSyscallError("waitpid", 0, errno);
      Reap(status);
      return {};
    }
    return {kCanceled, "", ""};
  }
}

void TaskProcessLinux::Cancel() {
  // The exchange lets just the first call write. Cancel wakes Wait but does not kill the child;
  // the destructor does that.
  if (cancelled_.exchange(true)) return;
  if (eventFd_ < 0) return;
  uint64_t one = 1;
  if (write(eventFd_, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one)))
    MakeSyscallError("eventfd write", 0, errno);
}

TaskProcessStatus TaskProcessLinux::GetExitCode(int32_t* exitCode) {
  if (cancelled_) return {kCanceled, "", ""};
  CHECK(pid_ != 0);
  // Without a successful Wait there is no code to give, so this is an error and the output stays
  // unset.
  if (!reaped_) return MakeSyscallError("waitpid", 0, ECHILD);
  *exitCode = exitCode_;
  return {};
}

TaskProcessLinux::~TaskProcessLinux() {
  if (pid_ != 0 && !reaped_) {
    Cancel();
    int status = 0;
    // WNOHANG collects a child that has already ended; 0 means it still runs and has to be killed.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) {
      LLOG(WARNING) << "process still running, we should terminate it";
      int sent = pidFd_ >= 0 ? PidfdSendSignal(pidFd_, SIGKILL) : kill(pid_, SIGKILL);
      if (sent != 0) MakeSyscallError("kill", 0, errno);
      // Waiting after the kill collects the child, so no zombie stays behind.
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    } else if (done < 0) {
      MakeSyscallError("waitpid", 0, errno);
    }
  }
  if (pidFd_ >= 0) close(pidFd_);
  if (eventFd_ >= 0) close(eventFd_);
}

std::shared_ptr<TaskProcess> NewTaskProcess(const std::string& exePath,
                                            const std::vector<std::string>& args) {
  return std::make_shared<TaskProcessLinux>(exePath, args);
}

}  // namespace cvn

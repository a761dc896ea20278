/*
 * Starts real child processes through NewTaskProcess and checks what the parent sees of them: exit
 * codes, timeouts, cancellation, arguments and inherited descriptors. The tests follow one order
 * of calls: Create starts the child, Wait takes a limit in milliseconds or -1 for none, and
 * GetExitCode reads the result after the child's end. Dropping the process object is the last
 * step, and it also ends a child that still runs. Several tests let a shell or this very binary
 * write a file, because the child's own view can't be read from its exit code.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "hwaccel_probe/probe_master.h"
#include "hwaccel_probe/task_process.h"
#include "test_support.h"

namespace probe_test {

namespace {

using cvn::NewTaskProcess;
using cvn::TaskProcessStatus;

// Runs the child to its end; the exit code, or -1 when a step failed.
int32_t RunToEnd(const std::string& exe, const std::vector<std::string>& args) {
  // A child's exit code lies in 0..255, so -1 can't be mistaken for one.
  auto process = NewTaskProcess(exe, args);
  if (process->Create().code != cvn::kNone) return -1;
  if (process->Wait(-1).code != cvn::kNone) return -1;
  int32_t code = -1;
  if (process->GetExitCode(&code).code != cvn::kNone) return -1;
  return code;
}

// A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL is 9, so the
// last case expects 137. The 223 case shows that a plain exit above 128 comes through unchanged
// and unsigned.
TEST(TaskProcess, ExitCodes) {
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    int32_t code;
  } cases[] = {
      {"/bin/true", {}, 0},
      {"/bin/sh", {"-c", "exit 3"}, 3},
      {"/bin/sh", {"-c", "exit 223"}, 223},
      {"/bin/sh", {"-c", "kill -9 $$"}, 128 + SIGKILL},
  };
  for (const Case& c : cases) EXPECT_EQ(RunToEnd(c.exe, c.args), c.code) << c.args.back();
}

// Empty parts leave no trace in the text: without a source there is no bracket, and without a
// description no "desc:".
TEST(TaskProcess, StatusTexts) {
  EXPECT_EQ((TaskProcessStatus{cvn::kTimeout, "poll", ""}.ToString()), "timeout desc:poll");
  EXPECT_EQ((TaskProcessStatus{cvn::kCanceled, "", ""}.ToString()), "canceled");
  EXPECT_EQ((TaskProcessStatus{cvn::kSyscall, "x", "TaskProcess"}.ToString()),
            "[TaskProcess]: syscall desc:x");
  EXPECT_EQ((TaskProcessStatus{9, "", ""}.ToString()), "unknown");
}

TEST(TaskProcess, ZeroWaitOnRunningChildTimesOut) {
  auto process = NewTaskProcess("/bin/sleep", {"10"});
  ASSERT_EQ(process->Create().code, cvn::kNone);
  TaskProcessStatus status = process->Wait(0);
  EXPECT_EQ(status.code, cvn::kTimeout);
  EXPECT_EQ(status.desc, "poll");
  // The second wait shows that a timeout leaves the process object usable and the child running.
  status = process->Wait(50);
  EXPECT_EQ(status.code, cvn::kTimeout);
}

TEST(TaskProcess, CancelFromAnotherThreadEndsUnlimitedWait) {
  auto process = NewTaskProcess("/bin/sleep", {"10"});
  ASSERT_EQ(process->Create().code, cvn::kNone);
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelledAt = std::chrono::steady_clock::now();
    process->Cancel();
  });
  // The child would sleep for 10 seconds, so a return within 100 ms of the cancel can't come from
  // its natural end.
  TaskProcessStatus status = process->Wait(-1);
  auto woke = std::chrono::steady_clock::now();
  // The join must come before cancelledAt is read, since the other thread writes it.
  canceller.join();
  EXPECT_EQ(status.code, cvn::kCanceled);
  EXPECT_LT(woke - cancelledAt, std::chrono::milliseconds(100));
  // The 77 is a marker: a failed GetExitCode must leave the caller's variable alone.
  int32_t code = 77;
  EXPECT_EQ(process->GetExitCode(&code).code, cvn::kCanceled);
  EXPECT_EQ(code, 77);
  process->Cancel();  // a second one does nothing
  EXPECT_EQ(process->Wait(-1).code, cvn::kCanceled);
}

TEST(TaskProcess, CancelBeforeCreateStartsNothing) {
  TempDir dir;
  std::string marker = dir.File("started");
  // With "sh -c", the argument after the script becomes $0, so the extra "sh" makes the marker
  // path $1.
  auto process = NewTaskProcess("/bin/sh", {"-c", "touch \"$1\"", "sh", marker});
  process->Cancel();
  EXPECT_EQ(process->Create().code, cvn::kCanceled);
  process.reset();
  EXPECT_FALSE(awl::IsFile(marker));
}

TEST(TaskProcess, TeardownKillsAndReapsRunningChild) {
  TempDir dir;
  std::string pidFile = dir.File("pid");
  // The pid is written to a temporary name and then moved, so the polling loop below can't find a
  // file that is still empty. The exec makes sleep take over the shell's pid, so the pid in the
  // file is the one of the child to be killed.
  auto process =
      NewTaskProcess("/bin/sh", {"-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\" && exec sleep 30", "sh", pidFile});
  ASSERT_EQ(process->Create().code, cvn::kNone);
  while (!awl::IsFile(pidFile)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pid_t pid = std::atoi(ReadText(pidFile).c_str());
  // A pid of 0 would make kill address this test's own process group.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and tests just whether the pid exists. It succeeds for a zombie too,
  // so ESRCH after the reset proves that the child was reaped as well as killed.
  EXPECT_EQ(kill(pid, 0), 0);
  process.reset();
  // Neither running nor a zombie: the pid is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TaskProcess, MissingExecutableIsSyscallError) {
  auto process = NewTaskProcess("/nonexistent/worker", {"HwaccelProbe"});
  // The exec fails in the child, yet Create itself returns the error, so callers needn't wait to
  // learn of it.
  TaskProcessStatus status = process->Create();
  EXPECT_EQ(status.code, cvn::kSyscall);
  EXPECT_EQ(status.source, "TaskProcess");
  EXPECT_EQ(status.desc, "execv failed, hr: 0 desc:No such file or directory");
  process.reset();
  // With WNOHANG, -1 means that this process has no children at all; a running child would give 0
  // and a zombie its pid. A child left behind by an earlier test would therefore fail this line
  // too.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // the failed child was reaped
}

TEST(TaskProcess, ArgumentsArriveByteIdentical) {
  TempDir dir;
  std::string out = dir.File("arg");
  // Quotes, a backslash, a tab, a double space, $HOME and backticks would all change if the
  // command line passed through a shell or were split at blanks.
  const std::string arg = "/tmp/my \"probe\" dir/it's  here\\ \t$HOME `x`";
  ASSERT_EQ(RunToEnd("/bin/sh", {"-c", "printf %s \"$1\" > \"$2\"", "sh", arg, out}), 0);
  EXPECT_EQ(ReadText(out), arg);
}

TEST(TaskProcess, ChildInheritsOnlyStandardDescriptors) {
  TempDir dir;
  int pipeFds[2];
  // Plain pipe() sets no close-on-exec flag, so both ends would show up in the child's list unless
  // the launch closes them.
  ASSERT_EQ(pipe(pipeFds), 0);  // inheritable on purpose
  std::string out = dir.File("fds");
  // This same executable is the child; its main sees "ListFds" and writes the open descriptors to
  // the file.
  ASSERT_EQ(RunToEnd(cvn::GetExecutablePath(), {"ListFds", out}), 0);
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_EQ(ReadText(out), "0\n1\n2\n");
}

}  // namespace
}  // namespace probe_test

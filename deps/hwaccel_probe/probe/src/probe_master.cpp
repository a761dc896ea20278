/*
 * Runs a set of checks in a child process started from this program's own executable, so that a
 * crash or a hang in a check does not take the program with it. Start makes a private session
 * directory and a thread. That thread runs one worker, or two in turn, reads the archive they
 * leave in the directory, publishes the result and removes the directory. mutex_ guards the
 * settings, the current process, the quit flag and the result. Worker arguments and timeout are
 * copied once when the thread begins, so set them before Start.
 */
#include "hwaccel_probe/probe_master.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/text_encoding.h"
#include "awl/uuid.h"
#include "hwaccel_probe/probe_archive.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace cvn {
namespace {

// The second worker carries on after a check that killed or hung the first. If it fails too, the
// checks after that point stay pending.
constexpr int kMaxAttempts = 2;

// The leaf is made private to this user; missing parents get the usual mode.
bool CreateSessionDirectory(const std::string& path) {
  std::string parent = awl::DirName(path);
  if (!parent.empty() && !awl::CreateDirectories(parent)) return false;
  // mkdir fails on a path that already exists, so a session never takes over a directory made by
  // someone else.
  return mkdir(path.c_str(), 0700) == 0;
}

}  // namespace

std::string GetExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  // readlink adds no terminating zero and cuts a long path without an error, so a length that
  // fills the buffer is taken as a cut path.
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof(buffer))) {
    LLOG(VERBOSE) << "readlink /proc/self/exe failed, errno: " << errno;
    return "";
  }
  return std::string(buffer, static_cast<size_t>(length));
}

std::string GetTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which keeps dir non-empty for the back() call below.
  std::string dir = tmp != nullptr && tmp[0] != '\0' ? tmp : P_tmpdir;
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Copies the worker's log into this process's log. It has to run before the session directory is
// removed, as the text is lost after that.
void DumpWokerLog(std::string sessionDir) {
  LLOG(VERBOSE) << "DUMP worker log from " << sessionDir;
  std::string path = awl::JoinPath(sessionDir, "log.txt");
  std::ifstream file(path);
  if (!file) {
    LLOG(VERBOSE) << "DUMP task log failed, " << path;
    return;
  }
  std::string line;
  while (std::getline(file, line)) LLOG(INFO) << line;
  LLOG(VERBOSE) << "DUMP worker log done. ";
}

ProbeMaster::ProbeMaster(const std::string& baseDir) : baseDir_(baseDir) {}

// The thread works on this object's members, so it must be joined before they are destroyed.
ProbeMaster::~ProbeMaster() { Quit(); }

ErrorPtr ProbeMaster::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed start sets started_ too, so a later call returns the stored error and does not try
  // again.
  if (started_) {
    LLOG(INFO) << "ProbeMaster already started..";
    return startError_;
  }
  started_ = true;

  exePath_ = GetExecutablePath();
  if (exePath_.empty()) {
    startError_ = NewError(-1003, kHwaccelProbeDomain, "get executable path failed.");
    return startError_;
  }

  std::string name = "probe-" + awl::GenerateUuid();
  std::string path = awl::Utf8ToLocal(awl::JoinPath(baseDir_, name));
  LLOG(INFO) << "try create session directory in[" << baseDir_ << "]" << " session: " << name;
  if (!CreateSessionDirectory(path)) {
    std::string temp = GetTempDirectory();
    LLOG(VERBOSE) << "session directory create failed, try temp directory: " << temp;
    // The error texts below name baseDir_, so after the fallback they show the temp directory and
    // not the one the caller gave.
    baseDir_ = temp;
    path = awl::JoinPath(temp, name);
    if (!CreateSessionDirectory(path)) {
      LLOG(VERBOSE) << "session directory [" << path << "] create failed.";
      startError_ = NewError(-1004, kHwaccelProbeDomain,
                             "can't create session in directory:" + baseDir_);
      return startError_;
    }
  }

  std::string logPath = awl::JoinPath(path, "log.txt");
  {
    // Creating the log here shows early that the directory can be written, and leaves a file to
    // dump even if the worker dies before it writes a line.
    std::ofstream log(logPath, std::ios::out | std::ios::trunc);
    if (!log) {
      LLOG(VERBOSE) << "log file create failed." << logPath;
      startError_ = NewError(-1004, kHwaccelProbeDomain,
                             "can't create log file in directory:" + baseDir_);
      return startError_;
    }
  }

  LLOG(INFO) << "use session directory: " << path;
  // The thread reads sessionDir_ without the lock, so it must be set before the thread is created
  // and not changed afterwards.
  sessionDir_ = path;
  thread_ = std::thread([this] { WorkThread(); });
  return nullptr;
}

void ProbeMaster::WaitFinish() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread is taken out under the lock but joined outside it. RunWorker locks mutex_ to
    // finish, so joining with the lock held would deadlock.
    thread.swap(thread_);
  }
  if (thread.joinable()) {
    thread.join();
    LLOG(INFO) << static_cast<const void*>(this) << " HwaccelProbe thread quited";
  }
}

void ProbeMaster::Quit() {
  LLOG(VERBOSE) << "ProbeMaster quit";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag and cancelling share one lock with RunWorker's check of quit_ and its store
    // to process_. Either RunWorker sees the flag and starts nothing, or the process is already
    // here to cancel.
    quit_ = true;
    if (process_) {
      process_->Cancel();
      process_.reset();
    }
  }
  WaitFinish();
}

bool ProbeMaster::GetProbeResult(ProbeResult* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Until the result is ready the caller's object is left untouched.
  if (finished_) *result = result_;
  return finished_;
}

void ProbeMaster::SetWorkerArgs(const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  workerArgs_ = args;
}

void ProbeMaster::SetWorkerTimeout(int32_t timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  workerTimeoutMs_ = timeoutMs;
}

void ProbeMaster::WorkThread() {
  LLOG(INFO) << "probe thread start.";
  RunWorker();
  DumpWokerLog(sessionDir_);
  awl::RemovePath(sessionDir_, true);
  LLOG(INFO) << "probe thread end.";
}

int32_t ProbeMaster::RunWorker() {
  std::vector<std::string> extraArgs;
  int32_t timeoutMs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    extraArgs = workerArgs_;
    timeoutMs = workerTimeoutMs_;
  }

  for (int attempt = 0; attempt < kMaxAttempts;) {
    if (attempt > 0) {
      ProbeArchive archive(sessionDir_);
      // If the first worker died in the last check, that check is marked running and none is
      // pending, so no second worker is started. An archive that fails to load does not stop the
      // second attempt.
      if (archive.Load(false) == 0 && !archive.HasPendingTask()) {
        LLOG(INFO) << "all the tasks have been run";
        break;
      }
    }
    PerformanceTrackingObj tracking("probe-" + std::to_string(attempt));

    // The process object puts the executable path in front, so these become argv[1] to argv[3] and
    // the extra arguments begin at argv[4].
    std::vector<std::string> args = {"HwaccelProbe", std::to_string(attempt), sessionDir_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The argument string as a command line shows it: the session directory quoted.
    std::string shown = "HwaccelProbe " + std::to_string(attempt) + " \"" + sessionDir_ + "\"";
    for (const std::string& arg : extraArgs) shown += " " + arg;
    LLOG(INFO) << "start ProbeWorker, args [" << shown << "]";

    // The runner is dropped on this thread before the results file is read
    // again: a worker still running at the bound is killed and reaped, and
    // the check it was in stays running in the file, so it counts as failed.
    std::shared_ptr<TaskProcess> runner = NewTaskProcess(exePath_, args);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Leaving here drops a runner that has not forked, so there is no child to kill.
      if (quit_) break;
      process_ = runner;
    }

    TaskProcessStatus status = runner->Create();
    int32_t exitCode = 0;
    // Each step runs only if the one before it succeeded, so exitCode has a meaning only while
    // status.code is kNone.
    if (status.code == kNone) status = runner->Wait(timeoutMs);
    if (status.code == kNone) status = runner->GetExitCode(&exitCode);

    bool quit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit = quit_;
      process_.reset();
    }
    runner.reset();

    // This leaves the loop, not the function: the archive is still read below, so a cancelled run
    // can publish the checks that got done.
    if (quit || status.code == kCanceled) break;
    if (status.code != kNone) {
      LLOG(VERBOSE) << "worker process failed, " << status.ToString();
    } else if (exitCode == 0) {
      LLOG(INFO) << "probe worker process finished.";
      break;
    } else {
      // A worker killed by a signal also ends up here, for instance with 139 for SIGSEGV (128 +
      // 11).
      LLOG(VERBOSE) << "process exit with code: " << exitCode;
    }
    ++attempt;
  }

  ProbeArchive archive(sessionDir_);
  int32_t code = archive.Load(true);
  if (code != 0) {
    LLOG(VERBOSE) << "probe result load failed. " << code;
    return code;
  }
  ProbeResult result = archive.GetProbeResult();
  // The global hint is updated before finished_ is set, so whoever sees GetProbeResult return true
  // finds the hint in place.
  GlobalHwaccelHint::Get().UpdataProbeHint(result);
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(result);
  finished_ = true;
  return 0;
}

}  // namespace cvn

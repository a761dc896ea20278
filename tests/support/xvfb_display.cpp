#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace salvora_test {

namespace {

// How long Xvfb may take to name the display it took.
constexpr std::chrono::seconds kStartLimit{20};
// How long Xvfb may take to end once asked to.
constexpr std::chrono::seconds kStopLimit{10};

// The line Xvfb writes to `fd` once it serves a display: its number. Empty
// where it exits or stays silent past the limit.
std::string DisplayNumber(int fd, pid_t child) {
  std::string number;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) < 0) return {};
    if (ready.revents & (POLLIN | POLLHUP)) {
      char c = 0;
      const ssize_t n = read(fd, &c, 1);
      if (n <= 0) return {};
      if (c == '\n') return number;
      number += c;
      continue;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return {};
  }
  return {};
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Xvfb takes a free display itself (its lock is created exclusively) and
  // names it on the pipe: test processes started side by side cannot take
  // one display between them.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    // A test process that is killed must not leave its display behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = dup(fds[1]);  // kept open across exec
    const std::string out_text = std::to_string(out);
    execlp("Xvfb", "Xvfb", "-displayfd", out_text.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return;
  }
  const std::string number = DisplayNumber(fds[0], child);
  close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return;
  }
  const std::string display = ":" + number;
  pid_ = child;
  name_ = QString::fromStdString(display);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A server that does not end when asked would hold the test process, and
  // the test run waiting on its output, past the test's time-out.
  const auto until = std::chrono::steady_clock::now() + kStopLimit;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return;
    }
    usleep(20000);
  }
}

}  // namespace salvora_test

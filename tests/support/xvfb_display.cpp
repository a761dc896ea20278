#include "support/xvfb_display.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <cstdlib>
#include <string>

namespace salvora_test {

XvfbDisplay::XvfbDisplay() {
  for (int number = 90 + getpid() % 200; number < 600; ++number) {
    if (QFile::exists(QString("/tmp/.X%1-lock").arg(number)) ||
        QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)))
      continue;
    const std::string display = ":" + std::to_string(number);
    const pid_t child = fork();
    if (child == 0) {
      // A test process that is killed must not leave its display behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child < 0) return;
    // Ready when its socket appears; a display taken meanwhile makes it exit.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) break;
      if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number))) {
        pid_ = child;
        name_ = QString::fromStdString(display);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        return;
      }
      QThread::msleep(50);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace salvora_test

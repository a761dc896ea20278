// A private X display for tests of the window: starts Xvfb on a free display
// number and points DISPLAY at it for the life of the object.
#pragma once

#include <QString>
#include <sys/types.h>

namespace salvora_test {

class XvfbDisplay {
 public:
  // Starts "Xvfb -screen 0 1280x800x24" on a display it finds free (Mesa's
  // llvmpipe renders OpenGL there).
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return pid_ > 0; }
  QString name() const { return name_; }

 private:
  pid_t pid_ = -1;
  QString name_;
};

}  // namespace salvora_test

// Start-up and shutdown of the program.
#pragma once

#include <functional>

class FrameLessView;

namespace repair {

struct StartupHooks {
  // Runs once the main window is shown, before the event loop starts.
  std::function<void(FrameLessView& window)> on_window_shown;
  // Runs just before the message that OpenGL 3.3 is missing is shown.
  std::function<void()> on_opengl_message;
};

// The whole run of the program in its application role; returns the exit code.
int RunApplication(int argc, char** argv, const StartupHooks& hooks = {});

}  // namespace repair

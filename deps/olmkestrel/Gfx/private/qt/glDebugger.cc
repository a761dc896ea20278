/*
 * Logs GL debug messages by type, dropping those that are neither errors nor portability notes,
 * and stops an attached debugger on an error.
 */
#include "Gfx/private/qt/glDebugger.h"

#include <csignal>
#include <fstream>
#include <string>

#include "Core/Log.h"

namespace Kestrel {
namespace _priv {

// Registering the type lets Qt copy messages through queued connections too.
glDebugger::glDebugger() { qRegisterMetaType<QOpenGLDebugMessage>("QOpenGLDebugMessage"); }

void glDebugger::handleMessage(const QOpenGLDebugMessage& message) {
  const QByteArray text = message.message().toUtf8();
  if (message.type() == QOpenGLDebugMessage::ErrorType) {
    Log::Warn("opengl api issue, error: %s\n", text.constData());
    // Only an attached debugger is stopped; without one the trap would end the process.
    if (debuggerAttached()) std::raise(SIGTRAP);
  } else if (message.type() == QOpenGLDebugMessage::PortabilityType) {
    Log::Warn("opengl api issue: portability, message: %s\n", text.constData());
  }
}

bool debuggerAttached() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Linux reports the tracer's process id here, 0 when there is none: "TracerPid:" is 10
    // characters long, and stol skips the tab after it. Where the file can't be opened, the loop
    // never runs and the answer is false.
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

}  // namespace _priv
}  // namespace Kestrel

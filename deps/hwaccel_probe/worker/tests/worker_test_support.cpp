/*
 * Runs child processes for tests and gathers their exit codes or output. ScopedEnvironment changes
 * this process's own variables, so commands started while it lives inherit them.
 */
#include "worker_test_support.h"

#include <cstdio>
#include <cstdlib>

#include "hwaccel_probe/probe_master.h"
#include "hwaccel_probe/task_process.h"

namespace worker_test {

ScopedEnvironment::ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // Tells an unset variable from one set to an empty string, as both are saved as "".
    had_.push_back(old != nullptr);
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    saved_.emplace_back(name, old != nullptr ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (size_t i = 0; i < saved_.size(); ++i) {
    if (had_[i]) {
      setenv(saved_[i].first.c_str(), saved_[i].second.c_str(), 1);
    } else {
      unsetenv(saved_[i].first.c_str());
    }
  }
}

int RunSelf(const std::vector<std::string>& args) {
  auto process = cvn::NewTaskProcess(cvn::GetExecutablePath(), args);
  if (process->Create().code != cvn::kNone) return -1000;
  if (process->Wait(60000).code != cvn::kNone) return -1000;
  int32_t code = 0;
  if (process->GetExitCode(&code).code != cvn::kNone) return -1000;
  return code;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  // The output has been read to its end, so the command cannot block on a full pipe while pclose
  // waits. A command ended by a signal yields -1.
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

}  // namespace worker_test

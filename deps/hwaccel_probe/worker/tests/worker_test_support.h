// Running the worker as a child, and commands as oracles.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace worker_test {

using probe_test::ReadText;
using probe_test::TempDir;

// Environment variables set for the children started in the scope, then restored.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<bool> had_;
};

// This test executable with the arguments; its exit code, -1000 when it could
// not be run or outlived the minute it is given.
int RunSelf(const std::vector<std::string>& args);
// A shell command's standard output; `status` receives its exit status.
std::string RunCommand(const std::string& command, int* status);

}  // namespace worker_test

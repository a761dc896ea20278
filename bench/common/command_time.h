// Wall time of the benchmarks' own steps and of ffmpeg CLI runs.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds a shell command took; -1 when it failed.
inline double CommandMs(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Ms(std::chrono::steady_clock::now() - start);
}

}  // namespace bench

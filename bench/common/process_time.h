// Timing for the benchmarks: a run of this binary or of the ffmpeg CLI,
// started, waited for and timed from outside; the CPU time of this process;
// and one step timed over repeated runs.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Seconds the command took; a failed run ends the benchmark.
inline double TimedRun(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds since this process was started (exec included), to the kernel's
// clock tick (10 ms); -1 when the kernel does not say.
inline double SecondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command name, which is in parentheses and may hold blanks: the
  // start time is field 22 of the line, field 20 after the name.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long startTicks = 0;
  timespec now{};
  if (!(fields >> startTicks) || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  return now.tv_sec + now.tv_nsec * 1e-9 - static_cast<double>(startTicks) / sysconf(_SC_CLK_TCK);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU milliseconds (user and system, all threads) of this process, or with
// RUSAGE_CHILDREN of the children it has waited for.
inline double ProcessCpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall milliseconds of one run (median and fastest) and the process's CPU
// milliseconds per run (mean over all threads, which the load of other
// processes does not change).
struct RunCost {
  double medianMs = 0;
  double fastestMs = 0;
  double cpuMs = 0;
};

// step(i) run for i = 0 .. runs - 1, each run timed.
template <typename Step>
RunCost MeasureRuns(int runs, Step&& step) {
  std::vector<double> ms;
  const double cpu0 = ProcessCpuMs();
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    step(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double cpuMs = (ProcessCpuMs() - cpu0) / runs;
  return {Median(ms), *std::min_element(ms.begin(), ms.end()), cpuMs};
}

}  // namespace bench

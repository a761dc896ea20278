// Start to result of the probe, as the program runs it at every start, and
// the two tools that answer the same questions (OpenGL 3.3, Vulkan compute)
// run back to back. Prints the medians and their ratio; the target is 3.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hwaccel_probe/probe_master.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"
#include "support/xvfb_display.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One probe: false when it gave no result or not the one this machine has.
bool RunProbe(const std::string& base) {
  cvn::ProbeMaster master(base);
  if (master.Start() != nullptr) return false;
  master.WaitFinish();
  cvn::ProbeResult result;
  return master.GetProbeResult(&result) && result.hasOpenGL && result.vulkanAccelSupport;
}

bool RunTools() {
  return std::system("glxinfo -B >/dev/null 2>&1") == 0 &&
         std::system("vulkaninfo --summary >/dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return cvn::StartProbeWorker(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  salvora_test::XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  char base[] = "/tmp/bench-hwaccel-probe-XXXXXX";
  if (mkdtemp(base) == nullptr) return 1;

  // The worker logs to the standard streams as well: kept out of the figures' way.
  std::fflush(stdout);
  const int savedOut = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  const int savedErr = dup(STDERR_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<double> probe;
  std::vector<double> tools;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point start = Clock::now();
    ok = RunProbe(base) && ok;
    probe.push_back(Seconds(start));
    start = Clock::now();
    ok = RunTools() && ok;
    tools.push_back(Seconds(start));
  }
  std::fflush(stdout);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  close(null);
  close(savedOut);
  rmdir(base);

  const double p = Median(probe);
  const double t = Median(tools);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("probe, Start to result, real worker: %.3f s\n", p);
  std::printf("glxinfo -B + vulkaninfo --summary:   %.3f s\n", t);
  std::printf("ratio: %.2f (target <= 3)%s\n", p / t, ok ? "" : "  [a run failed]");
  return ok ? 0 : 1;
}

/*
 * One executable plays three parts, chosen by its first argument, so that tests can start it again
 * as a child process. "HwaccelProbe" runs the real worker, optionally over fake CUDA libraries;
 * "Crash" dies in a chosen way with the crash handler installed; anything else runs the tests
 * under a virtual X display. The first two are settled before GoogleTest sees the arguments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hwaccel_probe/crash_handler.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"
#include "support/xvfb_display.h"

#ifdef HWACCEL_PROBE_WITH_CUDA
#include <cstdlib>

#include "Util/cuda_functions.h"
#include "av_toolbox/hwaccel_util.h"
#endif

namespace {

// argv: exe "Crash" kind logFile. Dies the way the kind says, with the
// worker's crash handler installed.
int Crash(int argc, char** argv) {
  if (argc < 4) return 2;
  cvn::InstallCrashHandler();
  if (!llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, argv[3])) return 3;
  // The log file has to be set first, because its descriptor is what the crash handler is given.
  cvn::SetCrashLogDescriptor(fileno(llog::GetLogSink()->file));
  LLOG(INFO) << "about to crash";
  const std::string kind = argv[2];
  if (kind == "null") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (kind == "throw") {
    throw std::runtime_error("nobody catches this");
  }
  return 0;
}

#ifdef HWACCEL_PROBE_WITH_CUDA
// A worker started with these variables sees an NVIDIA adapter and binds the
// fake CUDA libraries they name.
void UseTestCuda() {
  const char* driver = std::getenv("PROBE_TEST_CUDA_DRIVER");
  const char* runtime = std::getenv("PROBE_TEST_CUDA_RUNTIME");
  // Both variables are needed; with either one missing, the real library names and the real
  // inventory stay in force.
  if (driver == nullptr || runtime == nullptr) return;
  olmrender::SetCudaLibraryNamesForTesting(driver, runtime);
  cvn::DeviceInfoManager::Get().InstallForTesting(
      cvn::kQsvUnknown, {{"NVIDIA card", cvn::kVendorNvidia, 0x2206}});
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) {
#ifdef HWACCEL_PROBE_WITH_CUDA
    // Has to come before the worker starts, since the worker reads the inventory and the library
    // names.
    UseTestCuda();
#endif
    return cvn::StartProbeWorker(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "Crash") == 0) return Crash(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) return RUN_ALL_TESTS();
  salvora_test::XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

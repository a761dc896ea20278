#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hwaccel_probe/crash_handler.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"
#include "support/xvfb_display.h"

namespace {

// argv: exe "Crash" kind logFile. Dies the way the kind says, with the
// worker's crash handler installed.
int Crash(int argc, char** argv) {
  if (argc < 4) return 2;
  cvn::InstallCrashHandler();
  if (!llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, argv[3])) return 3;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return cvn::StartProbeWorker(argc, argv);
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

// Cost of one log line written to the log file, with the console on /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "llog/llog.h"

namespace {

// Points standard output and error at /dev/null while it lives, so that the
// console half of each line costs what a discarded console costs.
class QuietConsole {
 public:
  QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
  }

 private:
  int savedOut_;
  int savedErr_;
};

std::string LogFilePath() {
  std::filesystem::create_directories(SALVORA_BENCH_TMP);
  return std::string(SALVORA_BENCH_TMP) + "/logger_bench.log";
}

void OpenFreshLog() {
  std::string path = LogFilePath();
  std::remove(path.c_str());
  if (!llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, path)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
  }
}

// A typical line of the repair engine: text, integers and a double.
void BM_LogLineToFile(benchmark::State& state) {
  OpenFreshLog();
  llog::SetOption(llog::GetLogOptions(), llog::kOptionMinLevel, "VERBOSE");
  QuietConsole quiet;
  int64_t i = 0;
  for (auto _ : state) {
    LLOG(INFO) << "cvn::mp4repair::Mp4::Repair sample " << i << " offset " << i * 4096 << " chance "
               << 0.75;
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineToFile);

// Lines logged from several threads contend for the sink's one mutex.
void BM_LogLineToFileThreads(benchmark::State& state) {
  static QuietConsole* quiet = nullptr;
  if (state.thread_index() == 0) {
    OpenFreshLog();
    quiet = new QuietConsole();
  }
  int64_t i = 0;
  for (auto _ : state) {
    LLOG(WARNING) << "worker " << state.thread_index() << " line " << i++;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete quiet;
    quiet = nullptr;
  }
}
BENCHMARK(BM_LogLineToFileThreads)->Threads(1)->Threads(4)->UseRealTime();

// A record below the minimum level is still formatted, then dropped.
void BM_LogLineBelowMinLevel(benchmark::State& state) {
  llog::SetOption(llog::GetLogOptions(), llog::kOptionMinLevel, "INFO");
  int64_t i = 0;
  for (auto _ : state) {
    LLOG(VERBOSE) << "dropped " << i++;
  }
  llog::SetOption(llog::GetLogOptions(), llog::kOptionMinLevel, "VERBOSE");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineBelowMinLevel);

// The conditional form skips the record entirely below the minimum level.
void BM_LogIfBelowMinLevel(benchmark::State& state) {
  llog::SetOption(llog::GetLogOptions(), llog::kOptionMinLevel, "INFO");
  int64_t i = 0;
  for (auto _ : state) {
    LLOG_IF(VERBOSE, true) << "skipped " << i++;
  }
  llog::SetOption(llog::GetLogOptions(), llog::kOptionMinLevel, "VERBOSE");
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogIfBelowMinLevel);

}  // namespace

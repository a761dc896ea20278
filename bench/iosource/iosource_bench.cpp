/*
 * Measures how long it takes to open a clip from a scripted HTTP server, and how fast a large
 * local file is read. The clip is opened with no cache, with a format record held in memory, with
 * one loaded from a file, and with its data in the file cache. The cached cases fill their cache
 * first and then reset the server's request count, so that time and requests cover the measured
 * opens alone. The local reads compare FFmpeg's own I/O with a buffered IOSource. Generated media
 * stay on disk and are used again by later runs.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "ffmpeg_open.h"
#include "llog/llog.h"
#include "scripted_http_server.h"
#include "test_proxy.h"

namespace {

namespace fs = std::filesystem;
using salvora::test::ScriptedHttpServer;

// The macro must be a string literal, since it is joined to the next one at compile time.
const std::string kDir = SALVORA_BENCH_TMP "/iosource";

// Returns an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 10-second 1080p camera-like clip with its index after the media data.
const std::string& Clip() {
  static const std::string clip = [] {
    fs::create_directories(kDir);
    const std::string path = kDir + "/VID_20240101_120000_00_001.mp4";
    // ffmpeg runs only when the clip is not there yet; the static then keeps its bytes in memory
    // for the rest of the process.
    if (!fs::exists(path)) {
      const std::string command =
          "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
          "sine=frequency=440:sample_rate=48000 -t 10 -c:v libx264 -preset ultrafast -g 30 "
          "-pix_fmt yuv420p -c:a aac -b:a 128k " + path;
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return ReadFile(path);
  }();
  return clip;
}

// Started on first use and shared by all HTTP benchmarks, so its request count runs on from one to
// the next until it is reset. It is not destroyed at exit.
ScriptedHttpServer& Server() {
  static ScriptedHttpServer* server = [] {
    llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
    auto* s = new ScriptedHttpServer(Clip());
    s->Route("/cam/VID.mp4", ScriptedHttpServer::Behaviour::kRange);
    // The added latency makes the number of requests show in the measured time.
    s->SetLatency(std::chrono::milliseconds(20));
    return s;
  }();
  return *server;
}

// Opens the URL with the manager's record for it, then hands that same record back for an update.
// The update is asynchronous: a caller that depends on it must call WaitForIdle. A negative result
// means that the open failed.
int OpenWithRecord(cvn::FormatCacheManager* manager, const std::string& url) {
  auto record = manager->GetOrCreate(url);
  auto proxy = std::make_shared<iosource_test::TestProxy>(record);
  cvn::IOSourceParam param(url);
  param.enableFormatCache = true;
  auto source = cvn::CreateIOSourceWithCache(param, proxy);
  const int result = iosource_test::OpenThrough(source.get()).result;
  proxy->enabled = false;
  manager->AsyncUpdate(record);
  return result;
}

void Report(benchmark::State& state, int requests) {
  // Divides the total by the number of passes: 60 requests over 20 opens are shown as 3.
  state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_OpenHttpCold(benchmark::State& state) {
  const std::string url = Server().Url("/cam/VID.mp4");
  Server().ResetCounts();
  for (auto _ : state) {
    // The temporary source lives until the end of the full expression, so the raw pointer stays
    // valid during the open.
    if (iosource_test::OpenThrough(cvn::CreateIOSource(cvn::IOSourceParam(url)).get()).result < 0) {
      state.SkipWithError("open failed");
    }
  }
  Report(state, Server().RequestCount());
}

void BM_OpenHttpFromRecordInMemory(benchmark::State& state) {
  const std::string url = Server().Url("/cam/VID.mp4");
  auto* manager = cvn::FormatCacheManager::ForRoot(kDir + "/memory");
  // This untimed open fills the record; the wait after it keeps its requests and its update out of
  // the measured passes.
  OpenWithRecord(manager, url);
  manager->WaitForIdle();
  Server().ResetCounts();
  for (auto _ : state) {
    if (OpenWithRecord(manager, url) < 0) state.SkipWithError("open failed");
  }
  Report(state, Server().RequestCount());
}

void BM_OpenHttpFromRecordFile(benchmark::State& state) {
  const std::string url = Server().Url("/cam/VID.mp4");
  const std::string root = kDir + "/file";
  auto* writer = cvn::FormatCacheManager::ForRoot(root);
  OpenWithRecord(writer, url);
  // The record has to be written before other managers look for it under the same directory.
  writer->WaitForIdle();
  Server().ResetCounts();
  // Each pass adds one more slash to the root. The file system takes them all for the same
  // directory, but as strings they differ.
  int spelling = 0;
  for (auto _ : state) {
    // A manager of its own each time, so the record comes from the file.
    auto* manager = cvn::FormatCacheManager::ForRoot(root + std::string(++spelling, '/'));
    if (OpenWithRecord(manager, url) < 0) state.SkipWithError("open failed");
  }
  Report(state, Server().RequestCount());
}

void BM_OpenHttpFullySliced(benchmark::State& state) {
  cvn::IOSourceParam param(Server().Url("/cam/VID.mp4"));
  param.EnableFileCache(kDir + "/sliced", cvn::kDefaultFileCache);
  {
    // Reads the clip to its end once to fill the file cache. The inner scope destroys this source
    // before the count is reset and the timed opens begin.
    auto source = cvn::CreateIOSource(param);
    std::vector<uint8_t> buf(1 << 20);
    while (source->Read(buf.data(), static_cast<int32_t>(buf.size())) > 0) {
    }
  }
  Server().ResetCounts();
  for (auto _ : state) {
    if (iosource_test::OpenThrough(cvn::CreateIOSource(param).get()).result < 0) {
      state.SkipWithError("open failed");
    }
  }
  Report(state, Server().RequestCount());
}

BENCHMARK(BM_OpenHttpCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenHttpFromRecordInMemory)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenHttpFromRecordFile)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenHttpFullySliced)->Unit(benchmark::kMillisecond)->Iterations(20);

// A 512 MiB local file.
const std::string& LargeFile() {
  static const std::string path = [] {
    fs::create_directories(kDir);
    const std::string p = kDir + "/large.bin";
    constexpr size_t kSize = 512u << 20;
    // The size is checked too, so a file left short by an interrupted run is written again.
    if (!fs::exists(p) || fs::file_size(p) != kSize) {
      std::ofstream out(p, std::ios::binary);
      std::mt19937_64 random(1);
      // 131,072 values of 8 bytes make a block of 1 MiB, so 512 blocks fill the file exactly. The
      // fixed seed gives the same bytes each time.
      std::vector<uint64_t> block(1 << 17);
      for (size_t done = 0; done < kSize; done += block.size() * 8) {
        for (auto& v : block) v = random();
        out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
      }
    }
    return p;
  }();
  return path;
}

void BM_ReadLocalFFmpeg(benchmark::State& state) {
  const int chunk = static_cast<int>(state.range(0));
  std::vector<uint8_t> buf(chunk);
  int64_t total = 0;
  // Called before the loop because the first call may have to write the whole file.
  LargeFile();
  for (auto _ : state) {
    AVIOContext* io = nullptr;
    avio_open2(&io, LargeFile().c_str(), AVIO_FLAG_READ, nullptr, nullptr);
    int n = 0;
    while ((n = avio_read(io, buf.data(), chunk)) > 0) total += n;
    avio_closep(&io);
  }
  // The total covers all passes, as the library expects when it works out the rate.
  state.SetBytesProcessed(total);
}

void BM_ReadLocalBufferedChain(benchmark::State& state) {
  const int chunk = static_cast<int>(state.range(0));
  std::vector<uint8_t> buf(chunk);
  int64_t total = 0;
  cvn::IOSourceParam param(LargeFile());
  param.EnableBuffering(4 << 20, 1 << 20);
  for (auto _ : state) {
    // A new source for each pass starts at the beginning of the file, and its set-up is timed just
    // as opening is in the FFmpeg case.
    auto source = cvn::CreateIOSource(param);
    int n = 0;
    while ((n = source->Read(buf.data(), chunk)) > 0) total += n;
  }
  state.SetBytesProcessed(total);
}

// Small and large reads: the file takes 16,384 full reads of 32 KiB or 512 of 1 MiB.
BENCHMARK(BM_ReadLocalFFmpeg)->Arg(32768)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLocalBufferedChain)->Arg(32768)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * Times IOTool on files that it builds on disk through a FileSource. MakeFile writes filler media,
 * lets IOTool create a block after it, then writes the metadata frame and appends the exposure
 * frames in that order. One benchmark opens such a file and lists its exposure frames. The other
 * replaces the metadata frame with a longer one, on a file built afresh for each pass.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/memory_source.h"

namespace {

using extra_info::FileSource;
using extra_info::FrameInfo;
using extra_info::IOTool;

// A file of `media` bytes whose block holds a metadata frame, then `frames` exposure
// frames of `frameSize` bytes each.
std::string MakeFile(const std::string& name, size_t media, int frames, size_t frameSize) {
  std::filesystem::create_directories(SALVORA_BENCH_TMP);
  const std::string path = std::string(SALVORA_BENCH_TMP) + "/" + name;
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(media, 'm'); }
  // The unnamed stream above is destroyed at the end of its statement, so the media bytes are
  // flushed and the file closed before FileSource opens it.
  FileSource source(path);
  IOTool tool(&source);
  tool.CreateExtraInfo(3);
  const std::vector<uint8_t> metadata(400, 1), frame(frameSize, 2);
  FrameInfo info{1, 1};
  tool.WriteFrame(info, metadata.data(), static_cast<int32_t>(metadata.size()));
  for (int i = 0; i < frames; ++i) {
    tool.AppendFrame(4, frame.data(), static_cast<int32_t>(frame.size()));
  }
  return path;
}

void BM_OpenAndListFrames(benchmark::State& state) {
  // At 16 bytes a frame even 1000 frames carry only 16,000 bytes, so the argument varies the
  // number of frames and hardly the size of the file.
  const std::string path = MakeFile("open.bin", 1 << 20, static_cast<int>(state.range(0)), 16);
  for (auto _ : state) {
    FileSource source(path);
    IOTool tool(&source);
    benchmark::DoNotOptimize(tool.Open());
    std::vector<FrameInfo> frames;
    tool.GetFrameInfos(4, &frames);
    benchmark::DoNotOptimize(frames.data());
  }
}
BENCHMARK(BM_OpenAndListFrames)->Arg(10)->Arg(1000);

// Replacing the metadata frame moves every frame after it: the cost follows their size.
void BM_RewriteMetadataFrame(benchmark::State& state) {
  // 420 bytes against the 400 that MakeFile writes: the new frame does not fit the old place.
  const std::vector<uint8_t> metadata(420, 3);
  for (auto _ : state) {
    // The file is rebuilt, untimed, for each pass, because a second rewrite of the same file would
    // replace 420 bytes with 420 and move nothing.
    state.PauseTiming();
    const std::string path =
        MakeFile("rewrite.bin", 1 << 20, 1, static_cast<size_t>(state.range(0)) << 20);
    state.ResumeTiming();
    FileSource source(path);
    IOTool tool(&source);
    tool.Open();
    FrameInfo info{1, 1};
    benchmark::DoNotOptimize(
        tool.WriteFrame(info, metadata.data(), static_cast<int32_t>(metadata.size())));
  }
  state.SetLabel(std::to_string(state.range(0)) + " MiB after the metadata frame");
}
BENCHMARK(BM_RewriteMetadataFrame)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

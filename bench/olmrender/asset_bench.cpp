/*
 * Times olmrender::VideoAsset on generated clips against the ffprobe command line probing the same
 * files. ffmpeg encodes the healthy recording and the MJPEG clip on first use, and the damaged
 * clip is cut from the healthy one, so asking for it builds both. Function-local statics hold the
 * paths, and each benchmark obtains its path before its loop starts, which keeps generation out of
 * the measured time.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Source/video_asset.h"
#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"

namespace {

std::string Path(const std::string& name) {
  std::filesystem::create_directories(SALVORA_BENCH_TMP);
  return std::string(SALVORA_BENCH_TMP) + "/" + name;
}

void Run(const std::string& command) {
  // A nonzero exit status ends the process, because the benchmarks that need this clip would
  // otherwise time a missing file.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) std::abort();
}

// A minute of 1920 x 960 H.264 with AAC, with a camera trailer.
const std::string& Recording() {
  static const std::string path = [] {
    const std::string p = Path("large.mp4");
    // A file kept from an earlier run is reused together with its trailer, so changed settings
    // below take effect only after the old file is deleted.
    if (!std::filesystem::exists(p)) {
      Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x960:rate=30 -f lavfi -i "
          "sine=sample_rate=48000 -t 60 -c:v libx264 -preset ultrafast -c:a aac '" + p + "'");
      extra_info::FileSource source(p);
      extra_info::IOTool tool(&source);
      tool.CreateExtraInfo(3);
      extra_info::MetadataMap values;
      values["offset"] = extra_info::MetadataValue(
          "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113");
      values["camera_type"] = extra_info::MetadataValue("Corvana SOLO X2");
      std::string metadata;
      extra_info::CppPbSerializer().Serialize(&metadata, values);
      extra_info::FrameInfo frame{1, 1};
      tool.WriteFrame(frame, reinterpret_cast<const uint8_t*>(metadata.data()),
                      static_cast<int32_t>(metadata.size()));
    }
    return p;
  }();
  return path;
}

// The same recording cut short at a third: a damaged copy without its index.
const std::string& Damaged() {
  static const std::string path = [] {
    const std::string p = Path("damaged.mp4");
    const auto size = std::filesystem::file_size(Recording());
    // This copy is remade in each process that asks for it, and without overwrite_existing a copy
    // left by an earlier run would make copy_file throw.
    std::filesystem::copy_file(Recording(), p, std::filesystem::copy_options::overwrite_existing);
    // ffmpeg writes the MP4 index after the media data by default, so keeping the first third
    // drops it along with the trailer.
    std::filesystem::resize_file(p, size / 3);
    return p;
  }();
  return path;
}

const std::string& Mjpeg() {
  static const std::string path = [] {
    const std::string p = Path("mjpeg300.avi");
    if (!std::filesystem::exists(p)) {
      Run("ffmpeg -nostdin -y -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v 300 -c:v mjpeg '" +
          p + "'");
    }
    return p;
  }();
  return path;
}

void ParseAndDescribe(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    // A new asset for each iteration keeps results of an earlier parse from shortening a later
    // one.
    olmrender::VideoAsset asset(path, olmrender::kNoNetworkId);
    asset.Parse(0x1021D);
    olmrender::AssetInfo info;
    benchmark::DoNotOptimize(asset.GetDescMetadata(info));
  }
}

void BM_VideoAssetParse(benchmark::State& state) { ParseAndDescribe(state, Recording()); }
BENCHMARK(BM_VideoAssetParse)->Unit(benchmark::kMillisecond);

void BM_VideoAssetParseDamaged(benchmark::State& state) { ParseAndDescribe(state, Damaged()); }
BENCHMARK(BM_VideoAssetParseDamaged)->Unit(benchmark::kMillisecond);

void Ffprobe(benchmark::State& state, const std::string& path, const std::string& what) {
  for (auto _ : state) {
    // The status is ignored because ffprobe fails on the damaged clip, and that run still has to
    // be timed.
    std::system(("ffprobe -v quiet " + what + " '" + path + "' >/dev/null 2>&1").c_str());
  }
}

void BM_FfprobeFormatStreams(benchmark::State& state) {
  Ffprobe(state, Recording(), "-show_format -show_streams");
}
BENCHMARK(BM_FfprobeFormatStreams)->Unit(benchmark::kMillisecond);

void BM_FfprobeFormatStreamsDamaged(benchmark::State& state) {
  Ffprobe(state, Damaged(), "-show_format -show_streams");
}
BENCHMARK(BM_FfprobeFormatStreamsDamaged)->Unit(benchmark::kMillisecond);

void BM_MjpegFrameCount(benchmark::State& state) {
  const std::string path = Mjpeg();
  for (auto _ : state) {
    olmrender::VideoAsset asset(path, olmrender::kNoNetworkId);
    benchmark::DoNotOptimize(asset.ParseMjpegFrameCount());
  }
}
BENCHMARK(BM_MjpegFrameCount)->Unit(benchmark::kMillisecond);

void BM_FfprobeCountPackets(benchmark::State& state) {
  // Each MJPEG packet in the AVI holds one picture, so counting packets gives the frame count, 300
  // here, without decoding.
  Ffprobe(state, Mjpeg(), "-count_packets -select_streams v:0 -show_entries stream=nb_read_packets");
}
BENCHMARK(BM_FfprobeCountPackets)->Unit(benchmark::kMillisecond);

}  // namespace
